/*
 * Works out the figures of a scripts.json from a parsed value, or from text by parsing it first.
 * Text that fails to parse gives nullopt, while a parsed value of another shape still gives a
 * summary, with zero for what it lacks.
 */
#include "core/place_cache/scripts_summary.h"

#include <limits>

namespace tarnwick {

void add_saturating(std::uint64_t& total, std::uint64_t amount) {
    // Compares with the room left, so a sum that would wrap is never formed: with 5 left, adding 6
    // gives the largest value.
    total = amount > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + amount;
}

namespace {

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
    // Unsigned goes first, as a value above the int64 range would turn negative in the signed
    // read.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

bool is_deleted(const Json& script) {
    if (!script.is_object()) return false;
    const auto deleted = script.find("deleted");
    return deleted != script.end() && deleted->is_boolean() && deleted->get<bool>();
}

}  // namespace

std::optional<ScriptsSummary> summarize_scripts_text(std::string_view text) {
    auto document = parse_json(text);
    if (!document) return std::nullopt;
    return summarize_scripts(document.value());
}

ScriptsSummary summarize_scripts(const Json& document) {
    ScriptsSummary summary;
    if (!document.is_object()) return summary;
    const auto scripts = document.find("scripts");
    if (scripts != document.end() && scripts->is_array()) {
        for (const Json& script : *scripts) {
            if (is_deleted(script)) continue;
            // Counted before its shape is checked: [{"size":10}, 7] gives 2 scripts and 10 bytes.
            ++summary.scripts_count;
            if (!script.is_object()) continue;
            const auto size = script.find("size");
            if (size == script.end()) continue;
            if (auto bytes = non_negative_integer(*size)) add_saturating(summary.total_bytes, *bytes);
        }
    }
    const auto updated_at = document.find("updatedAt");
    if (updated_at != document.end() && updated_at->is_string()) summary.updated_at = updated_at->get<std::string>();
    return summary;
}

}  // namespace tarnwick
