/*
 * Runs a top-level Win32 window that hosts a web engine, or a text notice in its place. Window
 * messages enter through the static procedure, which finds the object by the pointer stored in the
 * window's user data and passes them to handle_message. create() must succeed before show(), and
 * the engine is attached later, so each message handler copes with having none. Every change of
 * size, engine or notice goes through fit_engine(). Destruction, whether by the user or by
 * destroy(), ends in on_destroyed(), which also stops the message loop.
 */
#include "shell/win32/main_window.h"

#include "platform/win32_text.h"
#include "shell/identity.h"
#include "shell/win32/window_geometry.h"

namespace tarnwick::shell::win32 {
namespace {

constexpr const wchar_t* window_class = L"TarnwickMainWindow";
// Used both to create the window and to compute its outer size, so the borders that are added
// match the real ones.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD window_ex_style = 0;
// The icon group in the executable's resources.
constexpr int icon_resource = 1;
constexpr COLORREF notice_colour = RGB(0xf3, 0xf0, 0xec);

// The outer size of a window whose client area is `logical` at `dpi`.
SIZE outer_size(SIZE logical, UINT dpi) {
    const SIZE client = scaled_for_dpi(logical, dpi);
    // Starting at 0,0, the adjustment pushes the left and top edges below zero, so the size is a
    // difference: edges at -8 and 808 around an 800 pixel client give 816.
    RECT rect{0, 0, client.cx, client.cy};
    ::AdjustWindowRectExForDpi(&rect, window_style, FALSE, window_ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Loaded without LR_SHARED, so the caller owns the icon and must destroy it.
HICON load_icon(int width_metric, int height_metric, UINT dpi) {
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_resource), IMAGE_ICON,
                                           ::GetSystemMetricsForDpi(width_metric, dpi), ::GetSystemMetricsForDpi(height_metric, dpi),
                                           LR_DEFAULTCOLOR));
}

}  // namespace

bool MainWindow::register_class() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    // A change of size repaints the whole client area, since the notice is laid out against it.
    info.style = CS_HREDRAW | CS_VREDRAW;
    info.hInstance = ::GetModuleHandleW(nullptr);
    info.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // The class keeps its brush for the life of the process.
    info.hbrBackground = ::CreateSolidBrush(theme_background);
    info.lpszClassName = window_class;
    info.lpfnWndProc = &MainWindow::procedure;
    // A second window in the same process finds the class already registered, which counts as
    // success.
    return ::RegisterClassExW(&info) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

MainWindow::~MainWindow() {
    // The window goes before the icons it displays, and while the members that on_destroyed() uses
    // are still alive.
    destroy();
    if (small_icon_) ::DestroyIcon(small_icon_);
    if (large_icon_) ::DestroyIcon(large_icon_);
}

std::optional<std::string> MainWindow::create() {
    if (!register_class()) return "cannot register the window class (os error " + std::to_string(::GetLastError()) + ")";
    const std::wstring title = platform::win32::wtf8_to_wide(product_name);
    // The last argument reaches the procedure in WM_NCCREATE, so messages are handled by this
    // object before the call returns.
    window_ = ::CreateWindowExW(window_ex_style, window_class, title.c_str(), window_style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window_) return "cannot create the window (os error " + std::to_string(::GetLastError()) + ")";
    tasks_.set_window(window_);
    set_icons();
    return std::nullopt;
}

void MainWindow::show() {
    const UINT dpi = ::GetDpiForWindow(window_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const SIZE size =
        fitted_to(outer_size({window_width, window_height}, dpi), outer_size({window_min_width, window_min_height}, dpi), monitor.rcWork);
    const RECT placed = centred_on(size, monitor.rcWork);
    ::SetWindowPos(window_, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(window_, SW_SHOWNORMAL);
    ::SetForegroundWindow(window_);
    ::SetFocus(window_);
}

void MainWindow::attach(std::unique_ptr<WebEngine> engine) {
    engine_ = std::move(engine);
    fit_engine();
    // If the window got the focus before there was an engine, its WM_SETFOCUS has passed already,
    // so the focus is handed on here.
    if (::GetFocus() == window_) engine_->focus();
}

void MainWindow::show_notice(const std::string& text) {
    notice_ = platform::win32::wtf8_to_wide(text);
    fit_engine();
    ::InvalidateRect(window_, nullptr, TRUE);
}

void MainWindow::destroy() {
    // DestroyWindow delivers WM_DESTROY before it returns, so window_ is null by then and a second
    // call does nothing.
    if (window_) ::DestroyWindow(window_);
}

// A notice takes the whole client area from the page.
void MainWindow::fit_engine() {
    if (!engine_ || !window_) return;
    RECT client{};
    // With a notice the rectangle stays all zero, which shrinks the engine to nothing and uncovers
    // the window's own painting.
    if (notice_.empty()) ::GetClientRect(window_, &client);
    engine_->set_bounds(client);
}

// Icons for the window's DPI: the title bar's small one, Alt+Tab's large one.
void MainWindow::set_icons() {
    const UINT dpi = ::GetDpiForWindow(window_);
    HICON small_icon = load_icon(SM_CXSMICON, SM_CYSMICON, dpi);
    HICON large_icon = load_icon(SM_CXICON, SM_CYICON, dpi);
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large_icon));
    // The old icons are freed only after the window has been given the new ones; on the first call
    // there are none.
    if (small_icon_) ::DestroyIcon(small_icon_);
    if (large_icon_) ::DestroyIcon(large_icon_);
    small_icon_ = small_icon;
    large_icon_ = large_icon;
}

// The class brush has already filled the area in the theme's colour.
void MainWindow::paint() {
    PAINTSTRUCT paint{};
    // BeginPaint and EndPaint run even without a notice, because they validate the area; otherwise
    // WM_PAINT would keep coming.
    HDC context = ::BeginPaint(window_, &paint);
    if (!notice_.empty()) {
        RECT client{};
        ::GetClientRect(window_, &client);
        ::InflateRect(&client, -24, -24);
        ::SetBkMode(context, TRANSPARENT);
        ::SetTextColor(context, notice_colour);
        ::SelectObject(context, ::GetStockObject(DEFAULT_GUI_FONT));
        ::DrawTextW(context, notice_.c_str(), static_cast<int>(notice_.size()), &client, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    }
    ::EndPaint(window_, &paint);
}

// The engine goes first, while the window it lives in still exists; those
// that use it are told before.
void MainWindow::on_destroyed() {
    tasks_.set_window(nullptr);
    if (on_destroy_) on_destroy_();
    engine_.reset();
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // Cleared last, as the steps above need the handle. With the user data at zero, later messages
    // such as WM_NCDESTROY go straight to the default procedure.
    window_ = nullptr;
    ::PostQuitMessage(0);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        // Set here because messages sent during creation already use window_.
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // WM_GETMINMAXINFO can arrive before WM_NCCREATE, when no object is stored yet.
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_GETMINMAXINFO: {
            // The tracking limit is an outer size in pixels, so the logical client minimum is
            // converted for the window's current DPI.
            const SIZE minimum = outer_size({window_min_width, window_min_height}, ::GetDpiForWindow(window_));
            reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_DPICHANGED: {
            // The suggested rectangle keeps the client area's logical size.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            set_icons();
            return 0;
        }
        case WM_SIZE: fit_engine(); return 0;
        case WM_PAINT: paint(); return 0;
        // Answers from the command worker are waiting in the queue; the
        // message itself carries nothing.
        case ui_task_message: tasks_.run_queued(); return 0;
        case WM_SETFOCUS:
            if (engine_) engine_->focus();
            return 0;
        case WM_DESTROY: on_destroyed(); return 0;
        default: return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

}  // namespace tarnwick::shell::win32
