// The scripts.json summary, differentially: both ways of the fast reader
// and the JSON reader it falls back to must give the same figures for any
// bytes, and the vector escape check must agree with the bytewise one.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json_escapes.h"
#include "core/scripts_summary.h"
#include "fuzz_check.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Kept across inputs, as list_projects keeps them across files.
    static ScriptsReader fastest;
    static ScriptsReader without_structure_pass(ScriptsReaderWay::without_structure_pass);
    const auto slow = summarize_scripts_text(text);
    for (ScriptsReader* reader : {&fastest, &without_structure_pass}) {
        std::string padded = text;
        padded.reserve(text.size() + scripts_read_padding());
        const auto fast = reader->summarize(padded);
        fuzz::check(fast.has_value() == slow.has_value(), "the readers accept the same texts");
        fuzz::check(fast == slow, "the readers give the same figures");
    }
    fuzz::check(json_escapes_valid(text) == json_escapes_valid_bytewise(text), "both escape checks agree");
    return 0;
}
