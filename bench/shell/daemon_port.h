#pragma once
// The daemon's loopback port, held by a benchmark that plays the daemon.

namespace tarnwick::bench {

// A listening socket on 127.0.0.1:45678, or -1 when the port is taken.
int listen_on_daemon_port();

}  // namespace tarnwick::bench
