#pragma once
// What a command takes from outside itself, and the app's own values of it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class PlaceCache;

// Everything a command takes from outside itself: the environment and the
// daemon's address. The app uses the real environment and 127.0.0.1:45678;
// tests point both at temporary folders and a fake daemon.
struct Context {
    // The value of an environment variable, or nullopt when it is unset
    // (present-but-empty is an empty string, not nullopt).
    std::function<std::optional<std::string>(std::string_view name)> env;
    std::string daemon_host = "127.0.0.1";
    std::uint16_t daemon_port = 45678;

    // The limits below are the app's; tests shorten them to stay quick.

    // Each single send and receive on a daemon connection.
    std::chrono::milliseconds daemon_io_timeout{4000};
    // One whole daemon request: connect, send and receive.
    std::chrono::milliseconds daemon_request_deadline{10000};
    // The largest answer taken from /health and /auth-token, which hold a
    // few short members.
    std::size_t daemon_probe_answer_limit = std::size_t{16} << 10;
    // The largest answer taken from the control endpoints, which answer with
    // a short record.
    std::size_t daemon_answer_limit = std::size_t{8} << 20;
    // The largest answer taken from /rpc, where "script:list" carries every
    // source of a place: large open-source places hold 5 to 12 MB, so this
    // is far beyond any real place while still bounding what a faulty
    // daemon can make the window hold.
    std::size_t daemon_rpc_answer_limit = std::size_t{256} << 20;
    // The run of the daemon executable's `status` verb inside a snapshot.
    std::chrono::milliseconds status_time_limit{5000};
    // The fixed waits after start, stop and restart; empty means a real sleep.
    std::function<void(std::chrono::milliseconds)> sleep;

    // The window's memory of the place cache between refreshes, so that
    // list_projects reads only what changed; none means a full read.
    std::shared_ptr<PlaceCache> place_cache;
};

// The real environment and the real daemon address, with a place cache
// (tarnwick-cli runs one command, so its one list_projects reads in full).
Context system_context();

}  // namespace tarnwick
