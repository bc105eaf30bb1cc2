// The scripts.json reader of builds without simdjson (the Windows cross
// build): the JSON reader, under the same rules.

#include "core/scripts_summary.h"

namespace tarnwick {

struct ScriptsReader::Fast {};

ScriptsReader::ScriptsReader(ScriptsReaderWay) {}
ScriptsReader::~ScriptsReader() = default;

std::size_t scripts_read_padding() { return 0; }

std::optional<ScriptsSummary> ScriptsReader::summarize(std::string& text) { return summarize_scripts_text(text); }

}  // namespace tarnwick
