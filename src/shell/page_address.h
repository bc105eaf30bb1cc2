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

// Whether the invoke bridge answers a message, alike in both windows: only
// from the top-level document, and only while that document (at
// `document_address`) lies on the page's own origin. Frames and other
// origins are never answered: the bridge runs the operator's commands.
bool accepts_bridge_message(std::string_view document_address, std::string_view page_origin, bool from_top_level);

// The path of an address on its origin, without query or fragment; "/" when
// it has none.
std::string_view path_of(std::string_view address);

}  // namespace tarnwick::shell
