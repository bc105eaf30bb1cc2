#pragma once
// Opening things for the operator outside the application: a folder in the
// file manager, the maker's download page in the default browser.

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// The download page address (a build setting).
std::string_view download_page_address();

// Starts the system's file manager on a folder (native text), without
// waiting. Success means the program was started.
Result<void> open_in_file_manager(const std::string& folder);

// Starts the system's handler for a web address, without waiting.
Result<void> open_in_browser(std::string_view address);

// Each answers an ActionResult.
Json reveal_logs(const Context& context);           // creates data_dir/logs, then opens it
Json reveal_plugin_folder(const Context& context);  // creates the Plugins folder, then opens it
Json open_downloads(const Context& context);        // opens the download page

}  // namespace tarnwick
