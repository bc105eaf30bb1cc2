#pragma once
// The figures of one place's scripts.json: how many scripts are not marked
// deleted, the sum of their sizes, and the top-level updatedAt text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tarnwick {

struct ScriptsSummary {
    std::uint64_t scripts_count = 0;
    std::uint64_t total_bytes = 0;
    std::optional<std::string> updated_at;

    bool operator==(const ScriptsSummary&) const = default;
};

// Extra bytes a file's buffer should have beyond its data, so the fast
// reader can parse it in place (see platform::read_file).
std::size_t scripts_read_padding();

// One rule for every reader: the text must be exactly one JSON value (white
// space around it allowed; a byte-order mark or a zero byte anywhere fails
// it); where a member name repeats, the last member counts.

// The ways a reader may take: the fastest this build and processor offer,
// or (for tests of the way other processors take) everything but the vector
// structure pass.
enum class ScriptsReaderWay { fastest, without_structure_pass };

// Reads scripts.json texts, keeping its buffers from one file to the next.
// Where the processor has AVX-512, one vector pass (JsonStructure) checks
// the text and indexes its tokens, and a walk over them reads the figures;
// elsewhere simdjson does the same work in two passes. Neither copies the
// strings. Builds without simdjson, and a reader whose simdjson cannot
// allocate its buffers, use the JSON reader.
class ScriptsReader {
public:
    explicit ScriptsReader(ScriptsReaderWay way = ScriptsReaderWay::fastest);
    ~ScriptsReader();
    ScriptsReader(const ScriptsReader&) = delete;
    ScriptsReader& operator=(const ScriptsReader&) = delete;

    // nullopt when the text is not exactly one JSON value (white space
    // around it allowed). `text` may be padded in place.
    std::optional<ScriptsSummary> summarize(std::string& text);

private:
    struct Fast;
    std::unique_ptr<Fast> fast_;
};

// The same figures from an already parsed value.
ScriptsSummary summarize_scripts(const Json& document);

// The figures by the JSON reader alone (parse_json, then summarize_scripts):
// the reader of builds without simdjson, and the fast reader's fallback.
std::optional<ScriptsSummary> summarize_scripts_text(std::string_view text);

// total += amount, stopping at the largest value instead of wrapping around.
void add_saturating(std::uint64_t& total, std::uint64_t amount);

}  // namespace tarnwick
