#include "shell/win32/webview2_settings.h"

#include "shell/identity.h"
#include "shell/win32/com_ref.h"

namespace tarnwick::shell::win32 {

using namespace webview2;

void configure_settings(ICoreWebView2* view) {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) return;
    // Development builds keep the browser's tools for working on the page.
    settings->put_AreDevToolsEnabled(development_build);
    settings->put_AreDefaultContextMenusEnabled(development_build);
    settings->put_IsZoomControlEnabled(FALSE);
    // Older runtimes lack this setting; their keys stay on.
    ComRef<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings->QueryInterface(iid_settings3, reinterpret_cast<void**>(settings3.put()))) && settings3) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(development_build);
    }
}

}  // namespace tarnwick::shell::win32
