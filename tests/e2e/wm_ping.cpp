#include "wm_ping.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

namespace tarnwick::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A ping that has not come back in this long is taken as lost (the window
// has gone away); a hung command holds the UI thread for seconds at most.
constexpr auto lost_after = std::chrono::seconds(60);

bool takes_pings(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    const bool found = std::find(protocols, protocols + count, ping) != protocols + count;
    XFree(protocols);
    return found;
}

void send_ping(Display* display, Window window, Atom protocols, Atom ping, long serial) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = serial;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Waits for the answer to ping `serial` (sent back to the root window).
bool await_pong(Display* display, Atom protocols, Atom ping, long serial, Clock::time_point deadline) {
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                static_cast<Atom>(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == serial) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

std::optional<long> cardinal_property(Display* display, Window window, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success || !data) {
        return std::nullopt;
    }
    std::optional<long> value;
    if (format == 32 && items == 1) value = *reinterpret_cast<long*>(data);
    XFree(data);
    return value;
}

bool is_named(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    return same;
}

bool is_viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Windows come and go while the tree is read (GTK makes short-lived ones);
// a request about one that has gone is simply not an answer.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

double PingRun::longest_ms() const { return round_trips_ms.empty() ? 0 : *std::max_element(round_trips_ms.begin(), round_trips_ms.end()); }

double PingRun::percentile_ms(double fraction) const {
    if (round_trips_ms.empty()) return 0;
    std::vector<double> sorted = round_trips_ms;
    std::sort(sorted.begin(), sorted.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[at];
}

std::optional<PingRun> ping_window(Display* display, Window window, std::chrono::milliseconds duration, std::chrono::milliseconds gap) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    if (!takes_pings(display, window, ping)) return std::nullopt;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    PingRun run;
    const auto end = Clock::now() + duration;
    for (long serial = 1; Clock::now() < end; ++serial) {
        const auto sent = Clock::now();
        send_ping(display, window, protocols, ping, serial);
        if (!await_pong(display, protocols, ping, serial, sent + lost_after)) {
            run.lost_last = true;
            break;
        }
        run.round_trips_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        run.sent_at.push_back(sent);
        std::this_thread::sleep_for(gap);
    }
    return run;
}

std::optional<Window> find_window(Display* display, pid_t pid, const char* title) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    const auto previous = XSetErrorHandler(ignore_error);
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (cardinal_property(display, children[i], pid_atom) == pid && is_named(display, children[i], title) &&
            is_viewable(display, children[i])) {
            found = children[i];
        }
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

}  // namespace tarnwick::e2e
