// The POSIX listener check of platform.h: the owners of the listening
// sockets on the port, as the kernel's socket tables give them, against the
// user this process runs as.

#include "platform/posix_listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace tarnwick::platform::posix {
namespace {

// The state the tables give a listening socket.
constexpr std::string_view listen_state = "0A";

std::optional<std::uint32_t> hex_word(std::string_view text) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The tables print an address as its 32-bit words in memory order, each as
// a hexadecimal number: a word read back is the word as the socket holds it.
bool takes_loopback(std::string_view address) {
    std::array<std::uint32_t, 4> words{};
    const std::size_t count = address.size() / 8;
    if ((count != 1 && count != 4) || address.size() % 8 != 0) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const auto word = hex_word(address.substr(i * 8, 8));
        if (!word) return false;
        words[i] = *word;
    }
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (count == 1) return words[0] == loopback || words[0] == 0;
    const bool v4_mapped = words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF);
    return (v4_mapped && words[3] == loopback) || (words == std::array<std::uint32_t, 4>{});
}

}  // namespace

std::vector<unsigned> loopback_listener_owners(std::string_view table, std::uint16_t port) {
    std::vector<unsigned> owners;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the column heads
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
        const auto colon = local.find(':');
        if (state != listen_state || colon == std::string::npos) continue;
        const auto local_port = hex_word(std::string_view(local).substr(colon + 1));
        if (local_port != port || !takes_loopback(std::string_view(local).substr(0, colon))) continue;
        owners.push_back(uid);
    }
    return owners;
}

}  // namespace tarnwick::platform::posix

namespace tarnwick::platform {

Result<void> check_loopback_listener_is_ours(std::uint16_t port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    std::vector<unsigned> owners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto text = read_file(table);
        // A system without IPv6 has no tcp6 table; one without tcp cannot tell.
        if (!text) {
            if (std::string_view(table) == "/proc/net/tcp6") continue;
            return Error{"could not tell who listens on " + where + ": " + text.error()};
        }
        const auto found = posix::loopback_listener_owners(text.value(), port);
        owners.insert(owners.end(), found.begin(), found.end());
    }
    if (owners.empty()) return Error{"nothing listens on " + where};
    const unsigned self = ::geteuid();
    for (const unsigned owner : owners) {
        if (owner != self) return Error{"the program listening on " + where + " runs as another user (uid " + std::to_string(owner) + ")"};
    }
    return {};
}

}  // namespace tarnwick::platform
