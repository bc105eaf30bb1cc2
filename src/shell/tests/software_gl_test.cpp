// Telling software GL from a GPU by Mesa's switch and the /dev/dri nodes.

#include "shell/software_gl.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnwick::shell {
namespace {

EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

using Entries = std::optional<std::vector<std::string>>;

TEST(SoftwareGl, GpuNodesMeanHardwareUnlessMesaIsForcedToSoftware) {
    struct Case {
        const char* switch_value;  // nullptr: unset
        Entries entries;
        bool on_cpu;
    };
    const Case cases[] = {
        {nullptr, std::vector<std::string>{"by-path", "card0", "renderD128"}, false},
        {nullptr, std::vector<std::string>{"renderD128"}, false},
        {nullptr, std::vector<std::string>{"card1"}, false},
        {nullptr, std::vector<std::string>{}, true},
        {nullptr, std::vector<std::string>{"by-path"}, true},
        {nullptr, std::nullopt, true},
        {"1", std::vector<std::string>{"renderD128"}, true},
        {"TRUE", std::vector<std::string>{"renderD128"}, true},
        {"yes", std::vector<std::string>{"renderD128"}, true},
        {"0", std::vector<std::string>{"renderD128"}, false},
        {"false", std::vector<std::string>{"renderD128"}, false},
        {"", std::vector<std::string>{"renderD128"}, false},
        {"0", std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> values;
        if (c.switch_value) values["LIBGL_ALWAYS_SOFTWARE"] = c.switch_value;
        EXPECT_EQ(gl_runs_on_cpu(env_of(values), c.entries), c.on_cpu)
            << "LIBGL_ALWAYS_SOFTWARE=" << (c.switch_value ? c.switch_value : "(unset)") << ", "
            << (c.entries ? std::to_string(c.entries->size()) + " entries" : "no /dev/dri");
    }
}

}  // namespace
}  // namespace tarnwick::shell
