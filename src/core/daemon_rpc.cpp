#include "core/daemon_rpc.h"

#include "core/daemon_client.h"
#include "core/daemon_owner.h"
#include "core/text.h"
#include "platform/platform.h"

namespace tarnwick {

Result<std::string> fetch_auth_token(const Context& context) {
    auto answer = daemon_request(context, "GET", "/auth-token");
    if (!answer) return Error{answer.error()};
    const Json& value = answer.value();
    if (value.is_object()) {
        const auto token = value.find("token");
        if (token != value.end() && token->is_string()) return token->get<std::string>();
    }
    return Error{"Daemon did not return an auth token"};
}

std::string make_request_id() {
    return "desktop-" + std::to_string(platform::unix_time_ms()) + "-" + std::to_string(platform::process_id());
}

std::string rpc_envelope_text(std::string_view message_type, std::string_view place_id, const Json& payload, std::string_view request_id) {
    SortedJson envelope = SortedJson::object();
    envelope["version"] = "1";
    envelope["type"] = std::string(message_type);
    envelope["requestId"] = std::string(request_id);
    envelope["placeId"] = is_blank(place_id) ? std::string("__global__") : std::string(place_id);
    envelope["payload"] = payload.is_object() ? SortedJson(payload) : SortedJson::object();
    return to_json_text(envelope);
}

Result<std::string> daemon_rpc(const Context& context, std::string_view message_type, std::string_view place_id, const Json& payload) {
    // The console shows the address this answer names as GitHub's login page.
    if (message_type == "git:githubDeviceStart") {
        if (auto checked = check_daemon_owner(context, "start the GitHub device login"); !checked) return Error{checked.error()};
    }
    const std::string envelope = rpc_envelope_text(message_type, place_id, payload, make_request_id());
    auto token = fetch_auth_token(context);
    if (!token) return Error{token.error()};
    return daemon_request_json_text(context, "POST", "/rpc", token.value(), envelope);
}

}  // namespace tarnwick
