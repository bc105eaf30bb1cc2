// The scripts.json summary, differentially: every path of the structure
// pass this processor runs must give the JSON reader's figures for any
// bytes. TARNWICK_STRUCTURE_PASS=avx512|avx2|bytewise keeps the run to one
// path, so a fuzzing session spends all its time there.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/place_cache/scripts_summary.h"
#include "fuzz_check.h"

using namespace tarnwick;

namespace {

// Kept across inputs, as list_projects keeps them across files.
std::vector<std::unique_ptr<ScriptsReader>> make_readers() {
    std::vector<std::unique_ptr<ScriptsReader>> readers;
    const char* forced = std::getenv("TARNWICK_STRUCTURE_PASS");
    for (const StructurePath path : all_structure_paths) {
        if (forced != nullptr && structure_path_name(path) != forced) continue;
        if (structure_path_runs_here(path)) readers.push_back(std::make_unique<ScriptsReader>(path));
    }
    fuzz::check(!readers.empty(), "TARNWICK_STRUCTURE_PASS names a path this processor runs");
    return readers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto readers = make_readers();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto slow = summarize_scripts_text(text);
    for (const auto& reader : readers) {
        const auto fast = reader->summarize(text);
        fuzz::check(fast.has_value() == slow.has_value(), "the readers accept the same texts");
        fuzz::check(fast == slow, "the readers give the same figures");
    }
    return 0;
}
