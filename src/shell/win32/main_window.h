#pragma once
// The one window "main" on Windows: its fixed configuration (title, icons,
// size and minimum size scaled with the monitor's DPI, centred on and kept
// within the work area, the theme's background until the page draws) and the
// engine that fills its client area. Destroying it ends the message loop.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/identity.h"
#include "shell/win32/ui_task.h"
#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32 {

// The theme's backdrop colour, painted before the page draws.
inline constexpr COLORREF theme_background =
    RGB((theme_background_rgb >> 16) & 0xff, (theme_background_rgb >> 8) & 0xff, theme_background_rgb & 0xff);

class MainWindow {
public:
    // `tasks` is run whenever the window is woken for it; it must outlive
    // the window. `on_destroy` runs at WM_DESTROY, before the engine goes.
    MainWindow(UiTaskQueue& tasks, std::function<void()> on_destroy = {}) : tasks_(tasks), on_destroy_(std::move(on_destroy)) {}
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Creates the window hidden; the error text when that fails.
    std::optional<std::string> create();
    // Sizes and centres the window for its monitor, shows and focuses it.
    void show();
    // The engine now fills the client area and follows its size. The window
    // is its one owner.
    void attach(std::unique_ptr<WebEngine> engine);
    // Puts `text` in place of the page for good.
    void show_notice(const std::string& text);
    void destroy();

    // nullptr before create() and from WM_DESTROY on.
    HWND handle() const { return window_; }

private:
    static bool register_class();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void fit_engine();
    void set_icons();
    void paint();
    void on_destroyed();

    UiTaskQueue& tasks_;
    std::function<void()> on_destroy_;
    HWND window_ = nullptr;
    std::unique_ptr<WebEngine> engine_;
    std::wstring notice_;
    HICON small_icon_ = nullptr;
    HICON large_icon_ = nullptr;
};

}  // namespace tarnwick::shell::win32
