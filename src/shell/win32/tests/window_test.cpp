// The main window's fixed configuration, read back with Win32 calls: title,
// client size and minimum size at the monitor's DPI, centring on the work
// area, style, focus, and the engine filling the client area.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "shell/win32/main_window.h"
#include "shell/win32/tests/fake_engine.h"
#include "shell/win32/window_geometry.h"

namespace tarnwick::shell::win32 {
namespace {

// SIZE has no == of its own. The templates behind EXPECT_EQ would not find this one, since lookup
// by argument searches the global namespace where SIZE lives, so sizes are compared inside
// EXPECT_TRUE.
bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }

// Runs what is queued for this thread's windows; true when the queue held
// the loop's end (WM_QUIT), whose exit code is then in `exit_code`.
bool pump(int* exit_code = nullptr) {
    MSG message{};
    // PeekMessageW does not wait, so the loop ends once the queue is empty. Messages that handlers
    // post while it runs are handled in the same call.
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
    // The left and top of a client rectangle are 0, so right and bottom are the width and height.
    return {client.right, client.bottom};
}

RECT work_area_of(HWND window) {
    MONITORINFO monitor{};
    // GetMonitorInfoW refuses a structure whose cbSize is not set.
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
    // The expected value is logical * dpi / 96: at 120 DPI, 1220 * 120 / 96 = 1525 and 660 * 120 /
    // 96 = 825. These cases divide evenly, so they do not pin down how a fraction is rounded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_TRUE(scaled_for_dpi({1220, 760}, c.dpi) == c.size);
        EXPECT_TRUE(scaled_for_dpi({980, 660}, c.dpi) == c.minimum);
    }
}

TEST(WindowGeometry, TheFirstSizeFitsTheWorkAreaButKeepsTheMinimum) {
    struct Case {
        const char* what;
        SIZE wanted, minimum;
        RECT work;
        SIZE expected;
    };
    // Outer sizes with a 16x39 frame: 1220x760 and 980x660 at 100%, 150%.
    const Case cases[] = {
        {"full HD at 100%", {1236, 799}, {996, 699}, {0, 0, 1920, 1040}, {1236, 799}},
        {"full HD at 150%", {1846, 1179}, {1486, 1029}, {0, 0, 1920, 1040}, {1846, 1040}},
        {"1366x768 at 100%", {1236, 799}, {996, 699}, {0, 0, 1366, 728}, {1236, 728}},
        {"smaller than the minimum", {1236, 799}, {996, 699}, {0, 0, 800, 560}, {996, 699}},
        {"second monitor", {1236, 799}, {996, 699}, {1920, 40, 3286, 768}, {1236, 728}},
    };
    // Each axis is cut to the work area but not below the minimum. At 150% the height 1179 becomes
    // 1040, still above 1029; in the 800x560 area the minimum 996x699 wins although it does not
    // fit. On the second monitor the extents are differences: 3286 - 1920 = 1366 and 768 - 40 =
    // 728.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(fitted_to(c.wanted, c.minimum, c.work) == c.expected);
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
    // Half the free space is added to the area's origin: (1920 - 1236) / 2 = 342, and (1040 - 799)
    // / 2 = 120 with the half pixel dropped. Left of the primary, -1280 + (1280 - 100) / 2 = -690.
    // A window larger than the area would get a negative offset and starts at the origin instead.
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
        // Empties the thread's queue, which the tests share: a WM_QUIT left by this window would
        // end the next test's first pump early.
        pump();
    }

    UiTaskQueue tasks_;
    // Built from tasks_ and declared after it, so it is destroyed first, while the queue still
    // exists.
    MainWindow window_{tasks_};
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
        // left + right is twice the centre, so a difference of 2 is one pixel; an odd free space
        // cannot be split evenly.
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
    // Starts as the client area at the origin and grows outwards by the frame. Left and top turn
    // negative, so the differences give the outer size, which is what ptMinTrackSize holds.
    RECT expected{0, 0, minimum.cx, minimum.cy};
    ::AdjustWindowRectExForDpi(&expected, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi_);
    MINMAXINFO limits{};
    ::SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, expected.right - expected.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, expected.bottom - expected.top);

    ::SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    pump();
    // The 300x200 asked for was an outer size. Windows applies the tracking limits of a sizable
    // window to a resize by program too, so the client area ends at the minimum.
    EXPECT_TRUE(client_size(window) == minimum);

    ::ShowWindow(window, SW_MAXIMIZE);
    pump();
    EXPECT_TRUE(::IsZoomed(window));
}

TEST_F(MainWindowTest, TheEngineFillsTheClientAreaAndFollowsIt) {
    const HWND window = window_.handle();
    // Shared, so the test can still read the log once the window owns the engine.
    auto log = std::make_shared<test::FakeEngineLog>();
    window_.attach(std::make_unique<test::FakeEngine>(log));
    // attach() must place the engine at once, without waiting for a resize; back() on an empty
    // list would be undefined.
    ASSERT_FALSE(log->bounds.empty());
    const SIZE initial = client_size(window);
    EXPECT_EQ(log->bounds.back().right, initial.cx);
    EXPECT_EQ(log->bounds.back().bottom, initial.cy);
    EXPECT_GE(log->focus_requests, 1) << "the page takes the keyboard with the window";

    ::SetWindowPos(window, nullptr, 0, 0, 1100, 800, SWP_NOZORDER | SWP_NOMOVE);
    pump();
    const SIZE resized = client_size(window);
    // Without a change in width the checks below would pass on the bounds left from attach().
    ASSERT_NE(resized.cx, initial.cx);
    EXPECT_EQ(log->bounds.back().right, resized.cx);
    EXPECT_EQ(log->bounds.back().bottom, resized.cy);
}

TEST_F(MainWindowTest, HasSmallAndLargeIconsForItsDpiAndPaintsTheThemesBackground) {
    const HWND window = window_.handle();
    struct Case {
        WPARAM which;
        int width_metric;
    };
    for (const Case c : {Case{ICON_SMALL, SM_CXSMICON}, Case{ICON_BIG, SM_CXICON}}) {
        SCOPED_TRACE(c.which);
        const auto icon = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, c.which, 0));
        ASSERT_NE(icon, nullptr);
        // GetIconInfo hands out new bitmaps, which the caller must delete. An icon without a
        // colour bitmap is measured by its mask.
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, ::GetSystemMetricsForDpi(c.width_metric, dpi_));
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
    }
    // Until the page draws, the client area shows the theme's colour.
    const auto brush = reinterpret_cast<HBRUSH>(::GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
    ASSERT_NE(brush, nullptr);
    LOGBRUSH described{};
    ASSERT_TRUE(::GetObjectW(brush, sizeof described, &described));
    EXPECT_EQ(described.lbColor, theme_background);
}

TEST_F(MainWindowTest, AStrayTaskMessageCarriesNothingAndQueuedTasksRunOnTheWake) {
    const HWND window = window_.handle();
    // Another program's WM_APP+1 with any payload finds at most the queue.
    ::SendMessageW(window, ui_task_message, 0x5a5a, 0x1234);
    ::PostMessageW(window, ui_task_message, 7, static_cast<LPARAM>(0xdeadbeef));
    pump();
    // A plain int is enough: join() puts the post before the pump, and the task runs on this
    // thread.
    int ran = 0;
    std::thread poster([this, &ran] { tasks_.post([&ran] { ++ran; }); });
    poster.join();
    EXPECT_EQ(ran, 0) << "a task ran on the posting thread";
    pump();
    EXPECT_EQ(ran, 1);
}

TEST(MainWindowEnd, DestroyingTheWindowEndsTheLoopWithCodeZero) {
    UiTaskQueue tasks;
    MainWindow window(tasks);
    ASSERT_EQ(window.create(), std::nullopt);
    window.show();
    pump();
    ::SendMessageW(window.handle(), WM_CLOSE, 0, 0);
    // Starts at a value other than the expected 0, so an exit code that was never written shows
    // up.
    int exit_code = -1;
    EXPECT_TRUE(pump(&exit_code));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(window.handle(), nullptr);
}

}  // namespace
}  // namespace tarnwick::shell::win32
