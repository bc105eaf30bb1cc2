/*
 * One of three implementations of the structure pass is chosen by processor support and run over a
 * text, writing token positions into a buffer that JsonStructure keeps between reads. The default
 * choice is shared by the whole process and can be replaced by force_structure_path, while each
 * read uses the object's own path_.
 */
#include "core/place_cache/json_structure.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <new>

#include "core/place_cache/block_bits.h"
#include "core/place_cache/json_structure_paths.h"

namespace tarnwick {
namespace {

StructurePath fastest_path() {
    if (processor_runs_avx512()) return StructurePath::avx512;
    if (processor_runs_avx2()) return StructurePath::avx2;
    return StructurePath::bytewise;
}

// A function-local static is set up on first use, once even with several threads, so it also works
// when called from another file's static initializer.
std::atomic<StructurePath>& chosen_path() {
    static std::atomic<StructurePath> path{fastest_path()};
    return path;
}

bool index_structure(StructurePath path, std::string_view text, std::uint32_t* positions, std::size_t& count) {
    switch (path) {
        case StructurePath::avx512: return index_structure_avx512(text, positions, count);
        case StructurePath::avx2: return index_structure_avx2(text, positions, count);
        case StructurePath::bytewise: break;
    }
    return index_structure_bytewise(text, positions, count);
}

}  // namespace

bool structure_path_runs_here(StructurePath path) {
    static const bool avx512 = processor_runs_avx512();
    static const bool avx2 = processor_runs_avx2();
    switch (path) {
        case StructurePath::avx512: return avx512;
        case StructurePath::avx2: return avx2;
        case StructurePath::bytewise: break;
    }
    return true;
}

// Relaxed order is enough because the path value is all that is shared; no other data depends on
// seeing it.
StructurePath default_structure_path() { return chosen_path().load(std::memory_order_relaxed); }

bool force_structure_path(StructurePath path) {
    // A refused path leaves the current choice as it was; running instructions the processor lacks
    // would end the process.
    if (!structure_path_runs_here(path)) return false;
    chosen_path().store(path, std::memory_order_relaxed);
    return true;
}

std::string_view structure_path_name(StructurePath path) {
    switch (path) {
        case StructurePath::avx512: return "avx512";
        case StructurePath::avx2: return "avx2";
        case StructurePath::bytewise: break;
    }
    return "bytewise";
}

std::optional<StructurePath> structure_path_named(std::string_view name) {
    for (const StructurePath path : all_structure_paths) {
        if (structure_path_name(path) == name) return path;
    }
    return std::nullopt;
}

std::optional<bool> JsonStructure::read(std::string_view text) {
    // Positions are 32-bit, so the text must be shorter than 4294967295 bytes. nullopt means the
    // pass did not run, unlike a false from the pass itself.
    if (!structure_path_runs_here(path_) || text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    // Every byte starts at most one token, and the end mark follows. Room
    // for the next files of about this size too.
    const std::size_t needed = text.size() + 1 + block_bits::spare_positions;
    if (capacity_ < needed) {
        // Capacity counts entries, not bytes: a text of 100 bytes gets the minimum of 65536, and
        // one of 70000 needs 70005 and gets 131072.
        const std::size_t capacity = std::max<std::size_t>(std::bit_ceil(needed), 1 << 16);
        positions_.reset(new (std::nothrow) std::uint32_t[capacity]);
        // After a failed allocation the old buffer is gone too, so a capacity of 0 makes the next
        // read allocate again instead of writing through null.
        capacity_ = positions_ ? capacity : 0;
        if (!positions_) return std::nullopt;
    }
    count_ = 0;
    return index_structure(path_, text, positions_.get(), count_);
}

}  // namespace tarnwick
