#include "core/status.h"

#include "core/daemon_client.h"
#include "core/daemon_rpc.h"
#include "core/layout.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

// A relative path would be looked up in whatever folder the console runs in.
bool installed(const std::string& native_path) {
    return is_absolute_path(native_path) && platform::path_exists(platform::path_from_text(native_path));
}

}  // namespace

Json installed_status(const Context& context) {
    const std::string path = daemon_exe_path(context);
    if (!installed(path)) return nullptr;
    const auto program = platform::path_from_text(path);
    auto run = platform::run_captured(program, {"status"}, context.status_time_limit);
    if (!run || run.value().exit_code != 0) return nullptr;
    auto value = parse_json(run.value().standard_output);
    if (!value) return nullptr;
    return std::move(value).value();
}

Json build_status(const Context& context, const std::optional<std::string>& last_error) {
    const std::string daemon_path = daemon_exe_path(context);
    const std::string shim_path = command_shim_path(context);
    const std::string plugin_path = bridge_plugin_path(context);

    Json health = nullptr;
    bool reachable = false;
    bool token_available = false;
    if (auto answer = daemon_request(context, "GET", "/health")) {
        health = std::move(answer).value();
        reachable = true;
        token_available = fetch_auth_token(context).ok();
    }

    Json status = Json::object();
    status["platform"] = platform::platform_name();
    status["installDir"] = path_text(install_dir(context));
    status["dataDir"] = path_text(data_dir(context));
    status["daemonPath"] = path_text(daemon_path);
    status["commandShimPath"] = path_text(shim_path);
    status["robloxPluginsDir"] = path_text(roblox_plugins_dir(context));
    status["bridgePluginPath"] = path_text(plugin_path);
    status["daemonInstalled"] = installed(daemon_path);
    status["commandShimInstalled"] = installed(shim_path);
    status["bridgePluginInstalled"] = installed(plugin_path);
    status["daemonReachable"] = reachable;
    status["authTokenAvailable"] = token_available;
    status["health"] = std::move(health);
    status["installedStatus"] = installed_status(context);
    status["lastError"] = last_error ? Json(*last_error) : Json(nullptr);
    return status;
}

}  // namespace tarnwick
