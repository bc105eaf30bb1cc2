#include "core/commands.h"

#include <array>
#include <utility>

#include "core/command_table.h"
#include "core/daemon_rpc.h"
#include "core/installer.h"
#include "core/lifecycle.h"
#include "core/openers.h"
#include "core/projects.h"
#include "core/status.h"

namespace tarnwick {
namespace {

CommandAnswer run_app_status(const Context& context, Arguments&) { return json_answer(build_status(context, std::nullopt)); }

CommandAnswer run_list_projects(const Context& context, Arguments&) { return {true, list_projects_text(context)}; }

CommandAnswer run_daemon_rpc(const Context& context, Arguments& arguments) {
    auto message_type = arguments.string("messageType");
    if (!message_type) return error_answer(message_type.error());
    auto place_id = arguments.string("placeId");
    if (!place_id) return error_answer(place_id.error());
    auto payload = arguments.any("payload");
    if (!payload) return error_answer(payload.error());
    auto answer = daemon_rpc(context, message_type.value(), place_id.value(), payload.value());
    if (!answer) return error_answer(answer.error());
    return {true, std::move(answer).value()};
}

CommandAnswer run_start_daemon(const Context& context, Arguments&) { return json_answer(start_daemon(context)); }
CommandAnswer run_stop_daemon(const Context& context, Arguments&) { return json_answer(stop_daemon(context)); }
CommandAnswer run_restart_daemon(const Context& context, Arguments&) { return json_answer(restart_daemon(context)); }
CommandAnswer run_check_updates(const Context& context, Arguments&) { return json_answer(check_updates(context)); }
CommandAnswer run_repair_daemon(const Context& context, Arguments&) { return json_answer(repair_daemon(context)); }

CommandAnswer run_set_autostart(const Context& context, Arguments& arguments) {
    auto enabled = arguments.boolean("enabled");
    if (!enabled) return error_answer(enabled.error());
    return json_answer(set_autostart(context, enabled.value()));
}

CommandAnswer run_save_ai_config(const Context& context, Arguments& arguments) {
    auto provider = arguments.string("provider");
    if (!provider) return error_answer(provider.error());
    auto api_key = arguments.string("apiKey");
    if (!api_key) return error_answer(api_key.error());
    auto model = arguments.string("model");
    if (!model) return error_answer(model.error());
    auto max_tokens = arguments.optional_u32("aiMaxTokens");
    if (!max_tokens) return error_answer(max_tokens.error());
    return json_answer(save_ai_config(context, provider.value(), api_key.value(), model.value(), max_tokens.value()));
}

CommandAnswer run_install_bridge_plugin(const Context& context, Arguments&) { return json_answer(install_bridge_plugin(context)); }
CommandAnswer run_open_downloads(const Context& context, Arguments&) { return json_answer(open_downloads(context)); }
CommandAnswer run_reveal_logs(const Context& context, Arguments&) { return json_answer(reveal_logs(context)); }
CommandAnswer run_reveal_plugin_folder(const Context& context, Arguments&) { return json_answer(reveal_plugin_folder(context)); }

constexpr std::array table{
    CommandEntry{"app_status", run_app_status},
    CommandEntry{"list_projects", run_list_projects},
    CommandEntry{"daemon_rpc", run_daemon_rpc, R"({"messageType": string, "placeId": string, "payload": any JSON value})"},
    CommandEntry{"start_daemon", run_start_daemon},
    CommandEntry{"stop_daemon", run_stop_daemon},
    CommandEntry{"restart_daemon", run_restart_daemon},
    CommandEntry{"check_updates", run_check_updates},
    CommandEntry{"repair_daemon", run_repair_daemon},
    CommandEntry{"set_autostart", run_set_autostart, R"({"enabled": boolean})"},
    CommandEntry{"save_ai_config", run_save_ai_config,
                 R"({"provider": string, "apiKey": string, "model": string, "aiMaxTokens": optional integer 0 to 4294967295})"},
    CommandEntry{"install_bridge_plugin", run_install_bridge_plugin},
    CommandEntry{"open_downloads", run_open_downloads},
    CommandEntry{"reveal_logs", run_reveal_logs},
    CommandEntry{"reveal_plugin_folder", run_reveal_plugin_folder},
};

}  // namespace

std::span<const CommandEntry> command_table() { return table; }

CommandAnswer json_answer(const Json& value) { return {true, to_json_text(value)}; }

CommandAnswer error_answer(std::string text) { return {false, std::move(text)}; }

CommandAnswer run_command(const Context& context, std::string_view command, std::string_view args_json) {
    for (const CommandEntry& entry : command_table()) {
        if (entry.name == command) {
            Arguments arguments(command, args_json);
            return entry.run(context, arguments);
        }
    }
    return error_answer("Command " + std::string(command) + " not found");
}

}  // namespace tarnwick
