// The main window's fixed configuration, read back with Win32 calls: title,
// client size and minimum size at the monitor's DPI, centring on the work
// area, style, focus, and the engine filling the client area.

#include <gtest/gtest.h>

#include <memory>

#include "shell/win32/main_window.h"
#include "shell/win32/tests/fake_engine.h"
#include "shell/win32/window_geometry.h"

namespace tarnwick::shell::win32 {
namespace {

bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }

// Runs what is queued for this thread's windows; true when the queue held
// the loop's end (WM_QUIT), whose exit code is then in `exit_code`.
bool pump(int* exit_code = nullptr) {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            if (exit_code) *exit_code = static_cast<int>(message.wParam);
            return true;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return false;
}

SIZE client_size(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

RECT work_area_of(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

TEST(WindowGeometry, LogicalPixelsScaleWithTheMonitorsDpi) {
    struct Case {
        UINT dpi;
        SIZE size, minimum;
    };
    const Case cases[] = {
        {96, {1220, 760}, {980, 660}},
        {120, {1525, 950}, {1225, 825}},
        {144, {1830, 1140}, {1470, 990}},
        {192, {2440, 1520}, {1960, 1320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_TRUE(scaled_for_dpi({1220, 760}, c.dpi) == c.size);
        EXPECT_TRUE(scaled_for_dpi({980, 660}, c.dpi) == c.minimum);
    }
}

TEST(WindowGeometry, TheWindowIsCentredOnTheWorkAreaAndNeverAboveOrLeftOfIt) {
    struct Case {
        const char* what;
        SIZE outer;
        RECT work, expected;
    };
    const Case cases[] = {
        {"full HD, taskbar below", {1236, 799}, {0, 0, 1920, 1040}, {342, 120, 1578, 919}},
        {"second monitor, taskbar above", {1236, 799}, {1920, 40, 3840, 1080}, {2262, 160, 3498, 959}},
        {"larger than the work area", {1836, 1179}, {0, 0, 1366, 728}, {0, 0, 1836, 1179}},
        {"work area left of the primary", {100, 100}, {-1280, 0, 0, 1024}, {-690, 462, -590, 562}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECT placed = centred_on(c.outer, c.work);
        EXPECT_EQ(placed.left, c.expected.left);
        EXPECT_EQ(placed.top, c.expected.top);
        EXPECT_EQ(placed.right, c.expected.right);
        EXPECT_EQ(placed.bottom, c.expected.bottom);
    }
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(window_.create(), std::nullopt);
        window_.show();
        pump();
        dpi_ = ::GetDpiForWindow(window_.handle());
        ASSERT_GT(dpi_, 0u);
    }
    void TearDown() override {
        window_.destroy();
        pump();
    }

    MainWindow window_;
    UINT dpi_ = 0;
};

TEST_F(MainWindowTest, OpensTitledAtItsSizeCentredVisibleAndFocused) {
    const HWND window = window_.handle();
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Tarnwick");
    EXPECT_TRUE(client_size(window) == scaled_for_dpi({1220, 760}, dpi_));

    RECT outer{};
    ::GetWindowRect(window, &outer);
    const RECT work = work_area_of(window);
    if (outer.right - outer.left <= work.right - work.left && outer.bottom - outer.top <= work.bottom - work.top) {
        EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2);
        EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2);
    } else {
        EXPECT_EQ(outer.left, work.left);
        EXPECT_EQ(outer.top, work.top);
    }

    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_FALSE(::IsZoomed(window));
    EXPECT_EQ(::GetFocus(), window);
    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    for (LONG_PTR bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX}) {
        EXPECT_EQ(style & bit, bit) << "style bit " << bit;
    }
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanTheMinimumButCanBeMaximized) {
    const HWND window = window_.handle();
    const SIZE minimum = scaled_for_dpi({980, 660}, dpi_);
    RECT expected{0, 0, minimum.cx, minimum.cy};
    ::AdjustWindowRectExForDpi(&expected, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi_);
    MINMAXINFO limits{};
    ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, expected.right - expected.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, expected.bottom - expected.top);

    ::SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    pump();
    EXPECT_TRUE(client_size(window) == minimum);

    ::ShowWindow(window, SW_MAXIMIZE);
    pump();
    EXPECT_TRUE(::IsZoomed(window));
}

TEST_F(MainWindowTest, TheEngineFillsTheClientAreaAndFollowsIt) {
    const HWND window = window_.handle();
    auto log = std::make_shared<test::FakeEngineLog>();
    window_.attach(std::make_unique<test::FakeEngine>(log));
    ASSERT_FALSE(log->bounds.empty());
    const SIZE initial = client_size(window);
    EXPECT_EQ(log->bounds.back().right, initial.cx);
    EXPECT_EQ(log->bounds.back().bottom, initial.cy);
    EXPECT_GE(log->focus_requests, 1) << "the page takes the keyboard with the window";

    ::SetWindowPos(window, nullptr, 0, 0, 1100, 800, SWP_NOZORDER | SWP_NOMOVE);
    pump();
    const SIZE resized = client_size(window);
    ASSERT_NE(resized.cx, initial.cx);
    EXPECT_EQ(log->bounds.back().right, resized.cx);
    EXPECT_EQ(log->bounds.back().bottom, resized.cy);
}

TEST(MainWindowEnd, DestroyingTheWindowEndsTheLoopWithCodeZero) {
    MainWindow window;
    ASSERT_EQ(window.create(), std::nullopt);
    window.show();
    pump();
    ::SendMessageW(window.handle(), WM_CLOSE, 0, 0);
    int exit_code = -1;
    EXPECT_TRUE(pump(&exit_code));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(window.handle(), nullptr);
}

}  // namespace
}  // namespace tarnwick::shell::win32
