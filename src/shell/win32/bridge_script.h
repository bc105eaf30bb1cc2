#pragma once
// The page-side half of the invoke bridge on WebView2 (bridge_script.js),
// stored in the executable at build time.

#include <string_view>

namespace tarnwick {

std::string_view webview2_bridge_script();

}  // namespace tarnwick
