#include "support/script_list_answer.h"

#include <string_view>

namespace tarnwick::test {
namespace {

// One line of a module as it sits in JSON text, escapes written out, and
// the bytes it stands for in the source.
constexpr std::string_view line_json = R"(\tlocal label = \"Score \u00e9t\u00e9 \\ ✓\" .. tostring(player.UserId) -- keep\n)";
constexpr std::size_t line_bytes = 70;
constexpr std::size_t lines_per_script = 50 * 1024 / line_json.size() + 1;

}  // namespace

std::size_t large_script_list_count(std::size_t bytes) {
    return (bytes + lines_per_script * line_json.size() - 1) / (lines_per_script * line_json.size());
}

std::string large_script_list_answer(std::size_t bytes, bool include_source) {
    const std::size_t count = large_script_list_count(bytes);
    std::string answer = R"({"version":"1","type":"script:list","requestId":"desktop-1-1","placeId":"4483381587","payload":{"scripts":[)";
    answer.reserve(include_source ? bytes + 128 * count + 1024 : 128 * count + 1024);
    for (std::size_t index = 0; index < count; ++index) {
        if (index > 0) answer += ',';
        answer += R"({"path":"ServerScriptService.Game.Module)" + std::to_string(index) + R"(","className":"ModuleScript",)";
        if (include_source) {
            answer += R"("source":")";
            for (std::size_t line = 0; line < lines_per_script; ++line) answer += line_json;
            answer += R"(",)";
        }
        answer += R"("size":)" + std::to_string(lines_per_script * line_bytes) + "}";
    }
    answer += "]}}";
    return answer;
}

}  // namespace tarnwick::test
