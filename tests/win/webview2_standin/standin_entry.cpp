// The stand-in runtime's entry points. Built twice: as the installed
// runtime's EmbeddedBrowserWebView.dll, whose entry the window calls when it
// finds the runtime in the registry, and as a WebView2Loader.dll to put
// beside the program. Either way the environment is created on the UI thread
// after the call has returned, as the real runtime does.

#include <windows.h>

#include <memory>

#include "standin_browser.h"
#include "standin_control.h"
#include "standin_ui_queue.h"

namespace standin {
namespace {

#ifdef STANDIN_AS_LOADER
constexpr const char* route = "loader";
#else
constexpr const char* route = "runtime";
#endif

HRESULT create_environment(LPCWSTR user_data_folder, EnvironmentCompletedHandler* handler, nlohmann::json details) {
    details["event"] = "entry";
    details["route"] = route;
    details["user_data_folder"] = user_data_folder ? nlohmann::json(utf8(user_data_folder)) : nlohmann::json();
    details["thread"] = ::GetCurrentThreadId();
    report(details);
    if (!handler) return E_POINTER;
    start_ui_queue();
    start_control_channel();
    auto held = std::make_shared<HeldHandler<EnvironmentCompletedHandler>>(handler);
    post_to_ui([held] {
        wchar_t fail[32];
        if (::GetEnvironmentVariableW(L"TARNWICK_STANDIN_FAIL", fail, 32) && std::wstring(fail) == L"environment") {
            report({{"event", "environment_failed"}});
            held->get()->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
            return;
        }
        auto environment = Ref<Environment>::adopt(new Environment());
        report({{"event", "environment_completed"}, {"thread", ::GetCurrentThreadId()}});
        held->get()->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

}  // namespace
}  // namespace standin

#ifdef STANDIN_AS_LOADER
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(LPCWSTR browser_folder, LPCWSTR user_data_folder, IUnknown* options,
                                             standin::EnvironmentCompletedHandler* handler) {
    return standin::create_environment(
        user_data_folder, handler,
        {{"browser_folder", browser_folder ? nlohmann::json(standin::utf8(browser_folder)) : nlohmann::json()},
         {"options", options != nullptr}});
}
#else
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance, int runtime_kind, LPCWSTR user_data_folder, IUnknown* options,
                                                standin::EnvironmentCompletedHandler* handler) {
    return standin::create_environment(
        user_data_folder, handler,
        {{"check_running_instance", check_running_instance}, {"runtime_kind", runtime_kind}, {"options", options != nullptr}});
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // The process is ending (not an unload): whatever is still alive now was
    // never released.
    if (reason == DLL_PROCESS_DETACH && reserved) standin::report_exit();
    return TRUE;
}
