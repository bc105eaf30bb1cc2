// The fast scripts.json reader. The figures sit in a few small members,
// while almost all the bytes are the scripts' source texts, so the reader
// checks the whole document without copying any of it: the structure pass
// checks escapes, UTF-8, control characters and closed strings and indexes
// the tokens, and scripts_walk checks the grammar and reads the figures.

#include "core/place_cache/scripts_summary.h"
#include "core/place_cache/scripts_walk.h"

namespace tarnwick {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::optional<ScriptsSummary> ScriptsReader::summarize(std::string_view text) {
    if (text.starts_with(byte_order_mark)) return std::nullopt;
    const auto structure = structure_.read(text);
    if (!structure) return summarize_scripts_text(text);
    if (!*structure) return std::nullopt;
    return walk_scripts(text, structure_.positions());
}

}  // namespace tarnwick
