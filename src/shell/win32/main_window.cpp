#include "shell/win32/main_window.h"

#include "platform/win32_text.h"
#include "shell/identity.h"
#include "shell/win32/ui_task.h"
#include "shell/win32/window_geometry.h"

namespace tarnwick::shell::win32 {
namespace {

constexpr const wchar_t* window_class = L"TarnwickMainWindow";
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
// The icon group in the executable's resources.
constexpr int icon_resource = 1;

// The outer size of a window whose client area is `logical` at `dpi`.
SIZE outer_size(SIZE logical, UINT dpi) {
    const SIZE client = scaled_for_dpi(logical, dpi);
    RECT rect{0, 0, client.cx, client.cy};
    ::AdjustWindowRectExForDpi(&rect, window_style, FALSE, window_ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

bool MainWindow::register_class() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.style = CS_HREDRAW | CS_VREDRAW;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.hIcon = ::LoadIconW(info.hInstance, MAKEINTRESOURCEW(icon_resource));
    info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    info.lpszClassName = window_class;
    info.lpfnWndProc = &MainWindow::procedure;
    return ::RegisterClassExW(&info) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

MainWindow::~MainWindow() { destroy(); }

std::optional<std::string> MainWindow::create() {
    if (!register_class()) return "cannot register the window class (os error " + std::to_string(::GetLastError()) + ")";
    const std::wstring title = platform::win32::wtf8_to_wide(product_name);
    window_ = ::CreateWindowExW(window_ex_style, window_class, title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window_) return "cannot create the window (os error " + std::to_string(::GetLastError()) + ")";
    return std::nullopt;
}

void MainWindow::show() {
    const UINT dpi = ::GetDpiForWindow(window_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT placed = centred_on(outer_size({window_width, window_height}, dpi), monitor.rcWork);
    ::SetWindowPos(window_, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

void MainWindow::attach(std::unique_ptr<WebEngine> engine) {
    engine_ = std::move(engine);
    fit_engine();
    if (::GetFocus() == window_) engine_->focus();
}

void MainWindow::destroy() {
    if (window_) ::DestroyWindow(window_);
}

void MainWindow::fit_engine() {
    if (!engine_) return;
    RECT client{};
    ::GetClientRect(window_, &client);
    engine_->set_bounds(client);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            const SIZE minimum = outer_size({window_min_width, window_min_height}, ::GetDpiForWindow(window_));
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            // The suggested rectangle keeps the client area's logical size.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE: fit_engine(); return 0;
        // A command's answer coming back from the worker. Only a live window
        // runs it: after WM_DESTROY the engine it would answer is gone.
        case ui_task_message: run_ui_task(lparam); return 0;
        case WM_SETFOCUS:
            if (engine_) engine_->focus();
            return 0;
        case WM_DESTROY: {
            // The engine goes first: it belongs inside the window.
            engine_.reset();
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            window_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
        }
        default: return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

}  // namespace tarnwick::shell::win32
