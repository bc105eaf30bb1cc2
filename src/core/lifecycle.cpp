/*
 * Lifecycle commands reach the daemon in two ways: by launching its executable with a verb, or by
 * posting to its HTTP control paths with a freshly requested token. Start and stop use the
 * executable, restart chooses between the two, and the other commands post. Each command hands its
 * outcome and a success message to finish_action, which makes the answer.
 */
#include "core/lifecycle.h"

#include <chrono>

#include "core/action_result.h"
#include "core/daemon_client.h"
#include "core/daemon_owner.h"
#include "core/daemon_rpc.h"
#include "core/layout.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

// The daemon is given time to react before the snapshot looks at it.
void wait(const Context& context, milliseconds duration) {
    // A context that supplies its own sleep replaces the real delay, so callers can run these
    // commands without waiting.
    if (context.sleep) context.sleep(duration);
    else platform::sleep_for(duration);
}

}  // namespace

Result<void> run_daemon_verb(const Context& context, std::string_view verb) {
    const std::string path = daemon_exe_path(context);
    const auto program = platform::path_from_text(path);
    // A relative path would run whatever lies at it in the working directory.
    if (!is_absolute_path(path) || !platform::path_exists(program)) return Error{"Installed daemon not found at " + path_text(path)};
    // Success means only that the process was launched; whether the verb then worked is not known
    // here.
    return platform::launch_detached(program, {std::string(verb)});
}

Result<void> daemon_post(const Context& context, std::string_view path, std::string_view body) {
    // The token is requested on every post and not kept here, and a failed fetch ends the call
    // before anything is posted.
    auto token = fetch_auth_token(context);
    if (!token) return Error{token.error()};
    auto answer = daemon_request(context, "POST", path, token.value(), body);
    if (!answer) return Error{answer.error()};
    // The answer's content is dropped, so callers learn only that the request succeeded.
    return {};
}

std::string ai_config_body(std::string_view provider, std::string_view api_key, std::string_view model,
                           std::optional<std::uint32_t> ai_max_tokens) {
    SortedJson body = SortedJson::object();
    // The default applies only when no value is given: an explicit 0 is sent as 0.
    body["aiMaxTokens"] = ai_max_tokens.value_or(8000);
    body["apiKey"] = std::string(api_key);
    body["model"] = std::string(model);
    body["provider"] = std::string(provider);
    return to_json_text(body);
}

Json start_daemon(const Context& context) {
    const auto outcome = run_daemon_verb(context, "start");
    // The pause comes before finish_action and is taken even when the launch failed, so a failed
    // start also takes 900 ms.
    wait(context, milliseconds(900));
    return finish_action(context, outcome, "Daemon start requested.");
}

Json stop_daemon(const Context& context) {
    const auto outcome = run_daemon_verb(context, "stop");
    wait(context, milliseconds(600));
    return finish_action(context, outcome, "Daemon stop requested.");
}

Json restart_daemon(const Context& context) {
    // A token fetch doubles as the liveness probe: a daemon that hands one
    // out restarts itself, else the executable is asked to.
    const bool daemon_up = fetch_auth_token(context).ok();
    // The probe's token is not reused: daemon_post fetches another. If that second fetch fails,
    // its error is the outcome, and the executable is not tried.
    const auto outcome = daemon_up ? daemon_post(context, "/daemon/restart", "{}") : run_daemon_verb(context, "restart");
    wait(context, milliseconds(1200));
    return finish_action(context, outcome, "Daemon restart requested.");
}

Json check_updates(const Context& context) {
    return finish_action(context, daemon_post(context, "/daemon/update/check", "{}"), "Update check completed.");
}

Json repair_daemon(const Context& context) {
    return finish_action(context, daemon_post(context, "/daemon/repair", "{}"), "Repair check completed.");
}

Json set_autostart(const Context& context, bool enabled) {
    const auto outcome = daemon_post(context, "/daemon/autostart/set", enabled ? R"({"enabled":true})" : R"({"enabled":false})");
    return finish_action(context, outcome, enabled ? "Autostart enabled." : "Autostart disabled.");
}

Json save_ai_config(const Context& context, std::string_view provider, std::string_view api_key, std::string_view model,
                    std::optional<std::uint32_t> ai_max_tokens) {
    // The owner check must come before the post, since the body carries the API key. When it
    // fails, nothing is sent and its error becomes the outcome.
    auto outcome = check_daemon_owner(context, "send the API key");
    if (outcome) outcome = daemon_post(context, "/config/api-key", ai_config_body(provider, api_key, model, ai_max_tokens));
    return finish_action(context, outcome, "AI provider configuration saved.");
}

}  // namespace tarnwick
