#pragma once
// Addresses as the windows judge them: which origin a document or request
// belongs to, and which stored file a request asks for.

#include <string_view>

namespace tarnwick::shell {

// "scheme://host[:port]" of an absolute address, or the whole text when it
// has no path.
std::string_view origin_of(std::string_view address);

// Whether `address` lies on `origin` exactly: the origin followed by nothing
// or by a path. "https://tarnwick.localhost.example/" and
// "https://tarnwick.localhost@example/" are not on "https://tarnwick.localhost".
bool is_on_origin(std::string_view address, std::string_view origin);

// The path of an address on its origin, without query or fragment; "/" when
// it has none.
std::string_view path_of(std::string_view address);

}  // namespace tarnwick::shell
