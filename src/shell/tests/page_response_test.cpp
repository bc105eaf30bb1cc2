// The answer both windows give to a request for a stored file.

#include "shell/page_response.h"

#include <gtest/gtest.h>

namespace tarnwick::shell {
namespace {

TEST(PageResponse, AStoredFileIsAnsweredWholeWithItsType) {
    const PageResponse response = answer_page_request(page_assets(), "/assets/app.js");
    EXPECT_EQ(response.status, 200);
    EXPECT_STREQ(response.reason, "OK");
    EXPECT_EQ(response.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(response.body, *inflate_stored_file(*find_stored_file(page_assets(), "/assets/app.js")));

    const PageResponse root = answer_page_request(page_assets(), "/");
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.content_type, "text/html; charset=utf-8");
    EXPECT_NE(root.body.find("<title>fixture</title>"), std::string::npos);
}

TEST(PageResponse, AnUnknownPathIsA404) {
    const PageResponse response = answer_page_request(page_assets(), "/assets/missing.js");
    EXPECT_EQ(response.status, 404);
    EXPECT_STREQ(response.reason, "Not Found");
    EXPECT_EQ(response.content_type, "text/plain; charset=utf-8");
}

TEST(PageResponse, ADamagedFileIsA500NotItsBytes) {
    const StoredFile* file = find_stored_file(page_assets(), "/index.html");
    ASSERT_NE(file, nullptr);
    const StoredFile truncated[] = {{file->path, file->content_type, file->data, file->size / 2, file->raw_size}};
    const PageResponse response = answer_page_request(truncated, "/index.html");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "Stored file is damaged");
}

}  // namespace
}  // namespace tarnwick::shell
