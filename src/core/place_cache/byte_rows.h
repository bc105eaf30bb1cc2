#pragma once
// Rows of one byte value repeated 64 times, for every byte value: the
// vector paths of the structure pass load their constant vectors from here.
// The rows are defined in a file of their own on purpose: a compiler that
// sees the values rebuilds each constant from an immediate inside the loop
// (three instructions, where a load folded into the instruction that uses
// it costs none) whenever registers run short, which in the pass they do.

#include <array>
#include <cstdint>

namespace tarnwick::byte_rows {

struct alignas(64) Row {
    std::uint8_t bytes[64];
};

extern const std::array<Row, 256> rows;

}  // namespace tarnwick::byte_rows
