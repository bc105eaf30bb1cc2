#pragma once
// The figures of one place's scripts.json: how many scripts are not marked
// deleted, the sum of their sizes, and the top-level updatedAt text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/place_cache/json_structure.h"

namespace tarnwick {

struct ScriptsSummary {
    std::uint64_t scripts_count = 0;
    std::uint64_t total_bytes = 0;
    std::optional<std::string> updated_at;

    bool operator==(const ScriptsSummary&) const = default;
};

// One rule for every reader: the text must be exactly one JSON value (white
// space around it allowed; a byte-order mark or a zero byte anywhere fails
// it); where a member name repeats, the last member counts.

// Reads scripts.json texts, keeping its buffers from one file to the next.
// The structure pass (JsonStructure) checks the text and indexes its
// tokens, and a walk over them reads the figures; neither copies the
// strings. A text the pass cannot index (4 GiB or more, or no memory for
// the index) goes to the JSON reader.
class ScriptsReader {
public:
    explicit ScriptsReader(StructurePath path = default_structure_path()) : structure_(path) {}

    // nullopt when the text is not exactly one JSON value (white space
    // around it allowed).
    std::optional<ScriptsSummary> summarize(std::string_view text);

private:
    JsonStructure structure_;
};

// The same figures from an already parsed value.
ScriptsSummary summarize_scripts(const Json& document);

// The figures by the JSON reader alone (parse_json, then summarize_scripts):
// the fast reader's fallback, and the reference the tests hold it to.
std::optional<ScriptsSummary> summarize_scripts_text(std::string_view text);

// total += amount, stopping at the largest value instead of wrapping around.
void add_saturating(std::uint64_t& total, std::uint64_t amount);

}  // namespace tarnwick
