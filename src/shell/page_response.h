#pragma once
// The answer to a request for a stored page file, alike in both windows:
// the file with its content type, a 404 for an unknown path, a 500 for a
// damaged stored file.

#include <span>
#include <string>
#include <string_view>

#include "shell/stored_files.h"

namespace tarnwick::shell {

struct PageResponse {
    int status = 200;
    const char* reason = "OK";
    std::string content_type;
    std::string body;
};

// `path` is the request's path alone ("/", "/assets/x.js"), without query.
PageResponse answer_page_request(std::span<const StoredFile> files, std::string_view path);

}  // namespace tarnwick::shell
