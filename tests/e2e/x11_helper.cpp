// What the end-to-end test needs from X that xdotool cannot do:
//   x11_helper close WINDOW   asks the window to close (WM_DELETE_WINDOW),
//                             as a window manager's close button does;
//   x11_helper clipboard      prints the clipboard's text;
//   x11_helper ping WINDOW MS pings the window's UI thread (_NET_WM_PING)
//                             for MS milliseconds, 10 ms between pings, and
//                             prints "pings N longest L" (L in whole ms).

#include "wm_ping.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int close_window(const char* id_text) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_helper: cannot open display\n");
        return 1;
    }
    const Window window = std::strtoul(id_text, nullptr, 0);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}

int print_clipboard() {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "x11_helper: cannot open display\n");
        return 1;
    }
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return 1;
    std::fputs(text, stdout);
    g_free(text);
    return 0;
}

int ping(const char* id_text, const char* ms_text) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_helper: cannot open display\n");
        return 1;
    }
    const Window window = std::strtoul(id_text, nullptr, 0);
    const auto run =
        tarnwick::e2e::ping_window(display, window, std::chrono::milliseconds(std::atol(ms_text)), std::chrono::milliseconds(10));
    XCloseDisplay(display);
    if (!run) {
        std::fprintf(stderr, "x11_helper: window %s does not take _NET_WM_PING\n", id_text);
        return 1;
    }
    std::printf("pings %zu longest %.0f%s\n", run->round_trips_ms.size(), run->longest_ms(), run->lost_last ? " lost" : "");
    return run->lost_last ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close_window(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) return print_clipboard();
    if (argc == 4 && std::strcmp(argv[1], "ping") == 0) return ping(argv[2], argv[3]);
    std::fprintf(stderr, "usage: x11_helper close WINDOW | x11_helper clipboard | x11_helper ping WINDOW MS\n");
    return 2;
}
