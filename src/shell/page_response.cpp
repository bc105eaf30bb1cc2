#include "shell/page_response.h"

namespace tarnwick::shell {

PageResponse answer_page_request(std::span<const StoredFile> files, std::string_view path) {
    const StoredFile* file = find_stored_file(files, path);
    if (!file) return {404, "Not Found", "text/plain; charset=utf-8", "Not found"};
    std::optional<std::string> bytes = inflate_stored_file(*file);
    if (!bytes) return {500, "Internal Server Error", "text/plain; charset=utf-8", "Stored file is damaged"};
    return {200, "OK", file->content_type, std::move(*bytes)};
}

}  // namespace tarnwick::shell
