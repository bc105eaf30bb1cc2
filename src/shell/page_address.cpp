#include "shell/page_address.h"

namespace tarnwick::shell {

std::string_view origin_of(std::string_view address) {
    const auto scheme_end = address.find("://");
    const auto path_start = address.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
    return address.substr(0, path_start);
}

bool is_on_origin(std::string_view address, std::string_view origin) {
    return !origin.empty() && address.starts_with(origin) && (address.size() == origin.size() || address[origin.size()] == '/');
}

bool accepts_bridge_message(std::string_view document_address, std::string_view page_origin, bool from_top_level) {
    return from_top_level && is_on_origin(document_address, page_origin);
}

std::string_view path_of(std::string_view address) {
    std::string_view path = address.substr(origin_of(address).size());
    path = path.substr(0, path.find_first_of("?#"));
    return path.empty() ? std::string_view("/") : path;
}

}  // namespace tarnwick::shell
