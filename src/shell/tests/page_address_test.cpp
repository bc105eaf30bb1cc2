// Which addresses belong to the page's origin, and which file they ask for.

#include "shell/page_address.h"

#include <gtest/gtest.h>

namespace tarnwick::shell {
namespace {

TEST(PageAddress, OriginIsSchemeHostAndPort) {
    EXPECT_EQ(origin_of("https://tarnwick.localhost/assets/a.js?x=1"), "https://tarnwick.localhost");
    EXPECT_EQ(origin_of("http://127.0.0.1:1437/"), "http://127.0.0.1:1437");
    EXPECT_EQ(origin_of("tarnwick://localhost"), "tarnwick://localhost");
}

TEST(PageAddress, OnlyTheExactOriginIsOnIt) {
    struct Case {
        const char* address;
        bool on_origin;
    };
    const Case cases[] = {
        {"https://tarnwick.localhost/", true},
        {"https://tarnwick.localhost", true},
        {"https://tarnwick.localhost/assets/index.js", true},
        {"https://tarnwick.localhost.example.com/", false},
        {"https://tarnwick.localhost@example.com/", false},
        {"https://tarnwick.localhost:8443/", false},
        {"http://tarnwick.localhost/", false},
        {"https://example.com/https://tarnwick.localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_on_origin(c.address, "https://tarnwick.localhost"), c.on_origin) << c.address;
    }
    EXPECT_FALSE(is_on_origin("https://tarnwick.localhost/", "")) << "an empty origin matches nothing";
}

TEST(PageAddress, PathLeavesOutQueryAndFragment) {
    struct Case {
        const char* address;
        const char* path;
    };
    const Case cases[] = {
        {"https://tarnwick.localhost/", "/"},
        {"https://tarnwick.localhost", "/"},
        {"https://tarnwick.localhost/assets/a.js", "/assets/a.js"},
        {"https://tarnwick.localhost/assets/a.js?v=2", "/assets/a.js"},
        {"https://tarnwick.localhost/index.html#top", "/index.html"},
        {"https://tarnwick.localhost?x", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_of(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace tarnwick::shell
