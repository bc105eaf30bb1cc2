/*
 * A constexpr function fills the table, so row 0x22 holds 64 bytes of 0x22 and is ready before any
 * dynamic initializer runs.
 */
#include "core/place_cache/byte_rows.h"

#include <cstddef>

namespace tarnwick::byte_rows {
namespace {

constexpr std::array<Row, 256> every_row() {
    std::array<Row, 256> table{};
    for (std::size_t value = 0; value < 256; ++value) {
        for (auto& byte : table[value].bytes) byte = static_cast<std::uint8_t>(value);
    }
    return table;
}

}  // namespace

extern const std::array<Row, 256> rows = every_row();

}  // namespace tarnwick::byte_rows
