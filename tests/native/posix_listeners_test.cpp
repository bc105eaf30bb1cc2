// Who listens on a loopback port, from the kernel's socket tables.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/posix_listeners.h"
#include "support/posix_foreign_listener.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

using platform::posix::loopback_listener_owners;

// A 32-bit word as the tables print it: the word as memory holds it.
std::string word(std::uint32_t network_order) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", network_order);
    return text;
}

const std::string v4_loopback = word(htonl(INADDR_LOOPBACK));
const std::string v4_any = word(0);
const std::string v4_other = word(htonl(0x7F000002));  // 127.0.0.2
// An IPv6 address is four words printed one after another, each in the machine's byte order, so it
// takes 32 digits against 8 for IPv4.
const std::string v6_any = word(0) + word(0) + word(0) + word(0);
const std::string v6_mapped_loopback = word(0) + word(0) + word(htonl(0xFFFF)) + word(htonl(INADDR_LOOPBACK));
const std::string v6_loopback = word(0) + word(0) + word(0) + word(htonl(1));

// One table line: slot, local and remote address, state, ..., uid, ...
std::string row(const std::string& address, const char* port, const char* state, unsigned uid) {
    // The remote address is zeros as wide as the local one, which keeps IPv4 and IPv6 rows in
    // shape. Split at white space, the uid is the eighth field of a row; the head line has more
    // names than that before its uid, so its columns cannot be used for counting.
    return "   0: " + address + ":" + port + " " + std::string(address.size(), '0') + ":0000 " + state +
           " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// State 0A is a listening socket and 01 an established connection. In the case with three rows the
// last is on port 0050, which is 80, so only uids 1000 and 0 remain; uid 0 is a real owner and
// must not be taken for "none".
TEST(LoopbackListenerOwners, TakesTheListenersThatAConnectionTo127001Reaches) {
    // 45678 is B26E.
    const struct {
        const char* name;
        std::string table;
        std::vector<unsigned> owners;
    } cases[] = {
        {"on 127.0.0.1", head + row(v4_loopback, "B26E", "0A", 1000), {1000}},
        {"on the IPv4 wildcard", head + row(v4_any, "B26E", "0A", 1001), {1001}},
        {"on the IPv6 wildcard", head + row(v6_any, "B26E", "0A", 1002), {1002}},
        {"on ::ffff:127.0.0.1", head + row(v6_mapped_loopback, "B26E", "0A", 1003), {1003}},
        {"on ::1, which IPv4 never reaches", head + row(v6_loopback, "B26E", "0A", 1004), {}},
        {"on 127.0.0.2", head + row(v4_other, "B26E", "0A", 1005), {}},
        {"another port", head + row(v4_loopback, "B26F", "0A", 1006), {}},
        {"a connection, not a listener", head + row(v4_loopback, "B26E", "01", 1007), {}},
        {"every listener, in order",
         head + row(v4_loopback, "B26E", "0A", 1000) + row(v4_any, "B26E", "0A", 0) + row(v4_any, "0050", "0A", 7),
         {1000, 0}},
        {"lines that do not parse are passed over", head + "garbage\n   1: XYZ:B26E\n" + row(v4_loopback, "B26E", "0A", 9), {9}},
        {"the head line alone", head, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors checks order and number as well as the uids.
        EXPECT_EQ(loopback_listener_owners(c.table, 45678), c.owners);
    }
}

TEST(LoopbackListenerCheck, AListenerOfAnotherUserIsNamedAsSuch) {
    test::ForeignListener foreign;
    // Without the rights to set up such a listener there is nothing to check, so the test is
    // skipped, not failed.
    if (!foreign.listening()) GTEST_SKIP() << "a listener of another user needs root to set up";
    auto checked = platform::check_loopback_listener_is_ours(foreign.port());
    ASSERT_FALSE(checked.ok());
    // The text carries both port and uid, and differs from the answers for an empty port and for
    // an owner that cannot be told.
    EXPECT_EQ(checked.error(), "the program listening on 127.0.0.1:" + std::to_string(foreign.port()) + " runs as another user (uid " +
                                   std::to_string(test::ForeignListener::owner) + ")");
}

}  // namespace
}  // namespace tarnwick
