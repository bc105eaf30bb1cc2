#pragma once
// Who listens on a loopback port, read from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6), which name each socket's owner.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::platform::posix {

// The owners (user ids) of the listening sockets in one socket table that
// take connections to 127.0.0.1:`port`: those bound to 127.0.0.1, to the
// IPv4 wildcard, to the IPv6 wildcard (which takes IPv4 too unless it is
// IPv6-only, which the table does not say) or to ::ffff:127.0.0.1. Lines
// that do not parse are passed over.
std::vector<unsigned> loopback_listener_owners(std::string_view table, std::uint16_t port);

}  // namespace tarnwick::platform::posix
