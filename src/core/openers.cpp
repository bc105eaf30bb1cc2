/*
 * Folders and web addresses are opened by launching the platform's opener program detached, with
 * the target as its last argument. The Json commands pick the target, create the folder first
 * where there is one, and pass the result to finish_action with a success message.
 */
#include "core/openers.h"

#include <vector>

#include "core/action_result.h"
#include "core/layout.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

Result<void> start_opener(const platform::Opener& opener, std::string target) {
    // The program is looked up first, so a missing opener is reported as an error and nothing is
    // launched.
    auto program = platform::find_program(opener.program);
    if (!program) return Error{program.error()};
    std::vector<std::string> arguments = opener.leading_arguments;
    // The target stays one list element, so a folder name with spaces is not split here.
    arguments.push_back(std::move(target));
    return platform::launch_detached(program.value(), arguments);
}

Result<void> create_and_open(const std::string& folder) {
    // The folder may not exist yet; if creating it fails, that error is returned and no file
    // manager starts.
    if (auto created = platform::create_folders(platform::path_from_text(folder)); !created) return created;
    return open_in_file_manager(folder);
}

}  // namespace

// TARNWICK_DOWNLOAD_URL is a build setting (see bridge_plugin.cmake).
std::string_view download_page_address() { return TARNWICK_DOWNLOAD_URL; }

Result<void> open_in_file_manager(const std::string& folder) { return start_opener(platform::folder_opener(), folder); }

Result<void> open_in_browser(std::string_view address) { return start_opener(platform::address_opener(), std::string(address)); }

Json reveal_logs(const Context& context) {
    return finish_action(context, create_and_open(log_dir(context)), "Opened the daemon log folder.");
}

Json reveal_plugin_folder(const Context& context) {
    return finish_action(context, create_and_open(roblox_plugins_dir(context)), "Opened the Roblox local plugins folder.");
}

Json open_downloads(const Context& context) {
    return finish_action(context, open_in_browser(download_page_address()), "Opened the Ostrovane download page.");
}

}  // namespace tarnwick
