#pragma once
// How long a window's UI thread takes to answer, measured the way window
// managers tell a hung window: the _NET_WM_PING message, which GTK answers
// from its main loop (a window that is busy elsewhere answers late).

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

namespace tarnwick::e2e {

struct PingRun {
    // Each answered ping's round trip, in the order sent, and when it was sent.
    std::vector<double> round_trips_ms;
    std::vector<std::chrono::steady_clock::time_point> sent_at;
    // The ping still out when the window went away, if any.
    bool lost_last = false;

    double longest_ms() const;
    double percentile_ms(double fraction) const;
};

// Pings `window` one ping at a time, `gap` apart, for `duration`; waits as
// long as it takes for the last one. Nothing when the window does not
// take pings.
std::optional<PingRun> ping_window(Display* display, Window window, std::chrono::milliseconds duration, std::chrono::milliseconds gap);

// The top-level window of process `pid` titled `title`, if it is mapped.
std::optional<Window> find_window(Display* display, pid_t pid, const char* title);

}  // namespace tarnwick::e2e
