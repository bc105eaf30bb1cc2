// The Win32 listener check of platform.h: the processes that own the
// listening sockets on the port (from the TCP tables with owners) and the
// user each one runs as, against the user of this process.

// winsock2.h before windows.h (through iphlpapi.h).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_handle.h"

namespace tarnwick::platform {
namespace {

Error last_error() { return Error{os_error_text(static_cast<int>(::GetLastError()))}; }

// One table of listening sockets with their owning processes, as bytes.
Result<std::vector<unsigned char>> listener_table(ULONG family) {
    std::vector<unsigned char> table(16384);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(table.size());
        const DWORD status = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (status == NO_ERROR) return table;
        if (status != ERROR_INSUFFICIENT_BUFFER) return Error{os_error_text(static_cast<int>(status))};
        table.resize(size + 4096);
    }
    return Error{os_error_text(ERROR_INSUFFICIENT_BUFFER)};
}

// The owners of IPv4 listeners on 127.0.0.1 or the wildcard address.
Result<std::vector<DWORD>> ipv4_owners(std::uint16_t port) {
    auto bytes = listener_table(AF_INET);
    if (!bytes) return Error{bytes.error()};
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.value().data());
    std::vector<DWORD> owners;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        const bool takes_loopback = row.dwLocalAddr == ::htonl(INADDR_LOOPBACK) || row.dwLocalAddr == INADDR_ANY;
        if (::ntohs(static_cast<u_short>(row.dwLocalPort)) == port && takes_loopback) owners.push_back(row.dwOwningPid);
    }
    return owners;
}

// The owners of IPv6 listeners on the wildcard (dual-stack unless told
// otherwise, which the table does not say) or on ::ffff:127.0.0.1.
Result<std::vector<DWORD>> ipv6_owners(std::uint16_t port) {
    auto bytes = listener_table(AF_INET6);
    if (!bytes) return Error{bytes.error()};
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes.value().data());
    static const unsigned char wildcard[16] = {};
    static const unsigned char mapped_loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
    std::vector<DWORD> owners;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
        const bool takes_loopback =
            std::memcmp(row.ucLocalAddr, wildcard, 16) == 0 || std::memcmp(row.ucLocalAddr, mapped_loopback, 16) == 0;
        if (::ntohs(static_cast<u_short>(row.dwLocalPort)) == port && takes_loopback) owners.push_back(row.dwOwningPid);
    }
    return owners;
}

// The user a process runs as, as its security identifier's bytes.
Result<std::vector<unsigned char>> process_user(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return last_error();
    const win32::Handle token(raw_token);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return last_error();
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* first = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(first, first + ::GetLengthSid(sid));
}

Result<std::vector<unsigned char>> user_of_process(DWORD pid) {
    const win32::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get()) return last_error();
    return process_user(process.get());
}

}  // namespace

Result<void> check_loopback_listener_is_ours(std::uint16_t port) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    auto v4 = ipv4_owners(port);
    auto v6 = ipv6_owners(port);
    if (!v4) return Error{"could not tell who listens on " + where + ": " + v4.error()};
    std::vector<DWORD> owners = std::move(v4).value();
    if (v6) owners.insert(owners.end(), v6.value().begin(), v6.value().end());
    if (owners.empty()) return Error{"nothing listens on " + where};

    auto self = process_user(::GetCurrentProcess());
    if (!self) return Error{"could not tell who listens on " + where + ": " + self.error()};
    for (const DWORD pid : owners) {
        auto user = user_of_process(pid);
        if (!user) return Error{"could not tell who listens on " + where + " (process " + std::to_string(pid) + "): " + user.error()};
        if (user.value() != self.value()) {
            return Error{"the program listening on " + where + " (process " + std::to_string(pid) + ") runs as another user"};
        }
    }
    return {};
}

}  // namespace tarnwick::platform
