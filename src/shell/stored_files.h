#pragma once
// Files carried inside the executable, zlib-compressed by embed_files at
// build time: the console page and the window icon.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::shell {

struct StoredFile {
    const char* path;           // "/index.html", "/assets/index-….js"
    const char* content_type;   // as sent with the file
    const unsigned char* data;  // zlib stream
    std::size_t size;           // bytes of the zlib stream
    std::size_t raw_size;       // bytes once inflated
};

// The page build's output, and the application icons (generated sources).
std::span<const StoredFile> page_assets();
std::span<const StoredFile> icon_files();

// The file stored under `path`, or nullptr. "/" stands for "/index.html".
const StoredFile* find_stored_file(std::span<const StoredFile> files, std::string_view path);

// The file's original bytes, or nullopt when the stored stream is damaged.
std::optional<std::string> inflate_stored_file(const StoredFile& file);

}  // namespace tarnwick::shell
