#pragma once
// Serves the stored page under the application's own URI scheme.

#include <webkit2/webkit2.h>

namespace tarnwick::shell {

void register_page_scheme(WebKitWebContext* context);

}  // namespace tarnwick::shell
