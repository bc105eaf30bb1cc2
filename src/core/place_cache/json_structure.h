#pragma once
// One pass over a JSON text that checks everything about it a grammar walk
// cannot see cheaply, and indexes where its tokens start, so that a reader
// can walk the structure without looking at string contents.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

// The ways the pass runs: one algorithm with AVX-512 or with AVX2, 64 bytes
// a step, and the bytewise path on every other processor. All give the same
// answers.
enum class StructurePath { avx512, avx2, bytewise };
inline constexpr StructurePath all_structure_paths[] = {StructurePath::avx512, StructurePath::avx2, StructurePath::bytewise};

// Whether this build and processor can run `path` (bytewise always).
bool structure_path_runs_here(StructurePath path);

// The path readers take unless told otherwise: the fastest this processor
// runs, or the one force_structure_path chose.
StructurePath default_structure_path();

// Makes `path` the default for the whole process (benchmarks and the fuzz
// target measure each path this way); false, changing nothing, when it
// cannot run here.
bool force_structure_path(StructurePath path);

// "avx512", "avx2" or "bytewise", and back; nullopt for any other name.
std::string_view structure_path_name(StructurePath path);
std::optional<StructurePath> structure_path_named(std::string_view name);

class JsonStructure {
public:
    explicit JsonStructure(StructurePath path = default_structure_path()) : path_(path) {}

    // Reads `text`. false when it is certainly no JSON:
    //   - a backslash starts no escape JSON allows (see json_escapes_valid);
    //   - a byte is no valid UTF-8;
    //   - a control character stands anywhere but as tab, line feed or
    //     carriage return outside strings (so no zero byte either);
    //   - a string is not closed.
    // On true, positions() holds, in order, the offsets of { } [ ] : and ,
    // outside strings, of each string's opening quote, and of the first byte
    // of each run of other bytes outside strings that white space does not
    // split (a number or literal, or rubbish the grammar refuses), then
    // text.size() as an end mark. nullopt when the text is too long to
    // index (4 GiB or more), there is no memory for the index, or this
    // processor cannot run the chosen path.
    std::optional<bool> read(std::string_view text);

    std::span<const std::uint32_t> positions() const { return {positions_.get(), count_}; }

private:
    StructurePath path_;
    std::unique_ptr<std::uint32_t[]> positions_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tarnwick
