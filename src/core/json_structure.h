#pragma once
// One vector pass over a JSON text that checks everything about it a
// grammar walk cannot see cheaply, and indexes where its tokens start, so
// that a reader can walk the structure without looking at string contents.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

class JsonStructure {
public:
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
    // text.size() as an end mark. nullopt when this processor cannot run the
    // pass, the text is too long to index, or there is no memory for the
    // index.
    std::optional<bool> read(std::string_view text);

    std::span<const std::uint32_t> positions() const { return {positions_.get(), count_}; }

private:
    std::unique_ptr<std::uint32_t[]> positions_;
    std::size_t capacity_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tarnwick
