// The generator stores files and the window serves them back byte for byte.

#include "shell/stored_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tarnwick::shell {

// The fixture's generated table is linked in under this name.
std::span<const StoredFile> icon_files() { return {}; }

namespace {

std::string fixture_bytes(const std::string& relative) {
    std::ifstream in(std::string(FIXTURE_DIR) + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
    const char* path;
    const char* content_type;
};

TEST(StoredFiles, EveryFileComesBackWithItsBytesAndType) {
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/app.js", "text/javascript; charset=utf-8"},
        {"/assets/empty.css", "text/css; charset=utf-8"},
        {"/assets/logo.png", "image/png"},  // NUL, 0xFF, quote and backslash bytes
    };
    ASSERT_EQ(page_assets().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const StoredFile* file = find_stored_file(page_assets(), c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(file->content_type, c.content_type);
        const auto bytes = inflate_stored_file(*file);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, fixture_bytes(c.path));
    }
}

TEST(StoredFiles, TheRootIsTheDocument) { EXPECT_EQ(find_stored_file(page_assets(), "/"), find_stored_file(page_assets(), "/index.html")); }

TEST(StoredFiles, UnknownOrInexactPathsAreNotFound) {
    for (const char* path : {"/missing.js", "/assets", "/assets/", "/INDEX.HTML", "index.html", "/index.html/", "/assets/../index.html"}) {
        EXPECT_EQ(find_stored_file(page_assets(), path), nullptr) << path;
    }
}

TEST(StoredFiles, ADamagedStreamIsRefusedNotServed) {
    const StoredFile* file = find_stored_file(page_assets(), "/index.html");
    ASSERT_NE(file, nullptr);
    std::string damaged(reinterpret_cast<const char*>(file->data), file->size);
    damaged[damaged.size() / 2] ^= 0x5a;
    const StoredFile copy{file->path, file->content_type, reinterpret_cast<const unsigned char*>(damaged.data()), damaged.size(),
                          file->raw_size};
    EXPECT_FALSE(inflate_stored_file(copy).has_value());

    const StoredFile truncated{file->path, file->content_type, file->data, file->size / 2, file->raw_size};
    EXPECT_FALSE(inflate_stored_file(truncated).has_value());
}

}  // namespace
}  // namespace tarnwick::shell
