#pragma once
// The one window "main" on Windows: its fixed configuration (title, size and
// minimum size scaled with the monitor's DPI, centred on the work area) and
// the engine that fills its client area. Destroying it ends the message loop.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/win32/web_engine.h"

namespace tarnwick::shell::win32 {

class MainWindow {
public:
    MainWindow() = default;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
    ~MainWindow();

    // Creates the window hidden; the error text when that fails.
    std::optional<std::string> create();
    // Sizes and centres the window for its monitor, shows and focuses it.
    void show();
    // The engine now fills the client area and follows its size.
    void attach(std::unique_ptr<WebEngine> engine);
    void destroy();

    HWND handle() const { return window_; }

private:
    static bool register_class();
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void fit_engine();

    HWND window_ = nullptr;
    std::unique_ptr<WebEngine> engine_;
};

}  // namespace tarnwick::shell::win32
