// The fast scripts.json reader: simdjson validates and reads the whole
// document at several GB/s. An integer beyond 64 bits, or a number beyond a
// double, which simdjson refuses, goes to the JSON reader, under the same
// rules.

#include <simdjson.h>

#include "core/scripts_summary.h"

namespace tarnwick {

struct ScriptsReader::Fast {
    simdjson::dom::parser parser;
    bool allocated = false;
};

namespace {

// A member by name where a name may repeat: the last one counts, as it
// does for nlohmann::json (and JavaScript's JSON.parse).
std::optional<simdjson::dom::element> last_member(simdjson::dom::object object, std::string_view name) {
    std::optional<simdjson::dom::element> found;
    for (const auto field : object) {
        if (field.key == name) found = field.value;
    }
    return found;
}

bool is_deleted_element(simdjson::dom::element script) {
    simdjson::dom::object object;
    if (script.get(object) != simdjson::SUCCESS) return false;
    const auto deleted = last_member(object, "deleted");
    bool value = false;
    return deleted && deleted->get(value) == simdjson::SUCCESS && value;
}

std::optional<std::uint64_t> size_of(simdjson::dom::element script) {
    simdjson::dom::object object;
    if (script.get(object) != simdjson::SUCCESS) return std::nullopt;
    const auto size = last_member(object, "size");
    std::uint64_t value = 0;
    if (size && size->is_uint64() && size->get(value) == simdjson::SUCCESS) return value;
    return std::nullopt;
}

ScriptsSummary summarize_element(simdjson::dom::element root) {
    ScriptsSummary summary;
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS) return summary;
    const auto scripts_member = last_member(object, "scripts");
    simdjson::dom::array scripts;
    if (scripts_member && scripts_member->get(scripts) == simdjson::SUCCESS) {
        for (simdjson::dom::element script : scripts) {
            if (is_deleted_element(script)) continue;
            ++summary.scripts_count;
            if (auto bytes = size_of(script)) add_saturating(summary.total_bytes, *bytes);
        }
    }
    const auto updated_at_member = last_member(object, "updatedAt");
    std::string_view updated_at;
    if (updated_at_member && updated_at_member->get(updated_at) == simdjson::SUCCESS) summary.updated_at = std::string(updated_at);
    return summary;
}

}  // namespace

ScriptsReader::ScriptsReader() : fast_(std::make_unique<Fast>()) {}
ScriptsReader::~ScriptsReader() = default;

std::size_t scripts_read_padding() { return simdjson::SIMDJSON_PADDING; }

std::optional<ScriptsSummary> ScriptsReader::summarize(std::string& text) {
    if (!fast_->allocated) {
        if (fast_->parser.allocate(1 << 20, max_json_depth) != simdjson::SUCCESS) return summarize_scripts_text(text);
        fast_->allocated = true;
    }
    // Passing the string lets simdjson use its spare capacity as padding.
    simdjson::dom::element root;
    const auto error = fast_->parser.parse(text).get(root);
    if (error == simdjson::SUCCESS) return summarize_element(root);
    if (error == simdjson::NUMBER_ERROR) return summarize_scripts_text(text);
    return std::nullopt;
}

}  // namespace tarnwick
