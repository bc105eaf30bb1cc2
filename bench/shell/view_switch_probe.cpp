// One click on the window and what it costs until the picture settles:
//
//   view_switch_probe WINDOW X Y PID...
//
// Clicks at (X, Y) in WINDOW (through XTest, as a user's click), then takes
// the window's picture every 20 ms until it has changed and then not changed
// for 1 s (the click must change what the window shows). Prints
//
//   paint_ms P cpu_ms C... idle_pct I...
//
// P: from the click to the last change of the picture; C: the CPU time
// (user + system) each PID used from the click until the picture settled;
// I: each PID's CPU over the 2 s after that, in percent of one core (what a
// view costs once it stands still). Exits 1 when the picture does not change
// and settle within 30 s.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto poll_period = std::chrono::milliseconds(20);
constexpr auto settle_after = std::chrono::milliseconds(1000);
constexpr auto give_up_after = std::chrono::seconds(30);
constexpr auto idle_window = std::chrono::seconds(2);

// User plus system time of a process, in ms, from /proc/PID/stat (fields 14
// and 15, counted after the command name, which may hold spaces).
std::optional<double> cpu_ms(long pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) stime = std::stoull(field);
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<double> cpu_of(const std::vector<long>& pids) {
    std::vector<double> times;
    for (long pid : pids) times.push_back(cpu_ms(pid).value_or(0));
    return times;
}

// FNV-1a over the window's pixels: enough to tell two pictures apart.
std::optional<std::uint64_t> picture_hash(Display* display, Window window, unsigned width, unsigned height) {
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    std::uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image->data);
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

double ms_between(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

void click(Display* display, Window window, int x, int y) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    int root_x = 0, root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: view_switch_probe WINDOW X Y PID...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "view_switch_probe: cannot open display\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    std::vector<long> pids;
    for (int i = 4; i < argc; ++i) pids.push_back(std::atol(argv[i]));
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "view_switch_probe: no window %s\n", argv[1]);
        return 2;
    }
    const unsigned width = attributes.width, height = attributes.height;

    std::optional<std::uint64_t> shown = picture_hash(display, window, width, height);
    const std::vector<double> cpu_before = cpu_of(pids);
    const Clock::time_point clicked = Clock::now();
    click(display, window, x, y);
    std::optional<Clock::time_point> last_change;
    for (;;) {
        std::this_thread::sleep_for(poll_period);
        const Clock::time_point now = Clock::now();
        const std::optional<std::uint64_t> picture = picture_hash(display, window, width, height);
        if (picture != shown) {
            shown = picture;
            last_change = now;
        } else if (last_change && now - *last_change >= settle_after) {
            break;
        }
        if (now - clicked > give_up_after) {
            std::fprintf(stderr, "view_switch_probe: the picture did not %s within 30 s\n", last_change ? "settle" : "change");
            return 1;
        }
    }
    const std::vector<double> cpu_settled = cpu_of(pids);
    std::this_thread::sleep_for(idle_window);
    const std::vector<double> cpu_after = cpu_of(pids);
    XCloseDisplay(display);

    std::printf("paint_ms %.0f cpu_ms", ms_between(clicked, *last_change));
    for (std::size_t i = 0; i < pids.size(); ++i) std::printf(" %.0f", cpu_settled[i] - cpu_before[i]);
    std::printf(" idle_pct");
    const double idle_ms = std::chrono::duration<double, std::milli>(idle_window).count();
    for (std::size_t i = 0; i < pids.size(); ++i) std::printf(" %.1f", 100.0 * (cpu_after[i] - cpu_settled[i]) / idle_ms);
    std::printf("\n");
    return 0;
}
