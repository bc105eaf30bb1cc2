#pragma once
// install_bridge_plugin: writes the bridge plugin into Roblox Studio's local
// Plugins folder.

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// Creates the Plugins folder with its parents, then replaces the plugin file
// with the stored text: written beside it and renamed over it, so a failure
// at any point leaves the previous file whole.
Result<void> write_bridge_plugin(const Context& context);

// An ActionResult: "Installed bridge-only Roblox plugin to <path>." or the
// error text.
Json install_bridge_plugin(const Context& context);

}  // namespace tarnwick
