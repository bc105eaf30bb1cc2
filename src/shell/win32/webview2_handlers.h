#pragma once
// The WebView2 handler interfaces this program implements.

#include "shell/win32/com_handler.h"
#include "shell/win32/webview2_abi.h"

namespace tarnwick::shell::win32 {

using namespace webview2;

using EnvironmentCompleted = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, iid_environment_completed_handler,
                                        HRESULT, ICoreWebView2Environment*>;
using ControllerCompleted = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, iid_controller_completed_handler, HRESULT,
                                       ICoreWebView2Controller*>;
using ScriptAdded =
    ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, iid_add_script_completed_handler, HRESULT, LPCWSTR>;
using MessageReceived = ComHandler<ICoreWebView2WebMessageReceivedEventHandler, iid_web_message_received_handler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = ComHandler<ICoreWebView2NavigationStartingEventHandler, iid_navigation_starting_handler, ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = ComHandler<ICoreWebView2NewWindowRequestedEventHandler, iid_new_window_requested_handler, ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs*>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler, iid_web_resource_requested_handler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using ContentLoading =
    ComHandler<ICoreWebView2ContentLoadingEventHandler, iid_content_loading_handler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed =
    ComHandler<ICoreWebView2ProcessFailedEventHandler, iid_process_failed_handler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

}  // namespace tarnwick::shell::win32
