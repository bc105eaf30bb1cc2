#pragma once
// One HTTP/1.1 exchange with the daemon over loopback: a fresh connection,
// the request written by hand (the daemon's contract fixes every header line),
// the whole answer read until the daemon closes, its body parsed as JSON.

#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// The exact request bytes for `method` and `path` (with "Host: host:port").
// The token line is present whenever a token is given, also an empty one;
// the content-type line only when the body is not empty.
std::string daemon_request_text(const Context& context, std::string_view method, std::string_view path,
                                const std::optional<std::string_view>& token, const std::optional<std::string_view>& body);

// Takes apart a whole answer: it must be valid UTF-8, the head ends at the
// first CR LF CR LF and is not read, and the rest must be one JSON document.
Result<Json> parse_daemon_answer(std::string_view answer);

// The same checks as parse_daemon_answer, but yields the body's JSON text as
// the daemon wrote it, white space around the value dropped, in the answer's
// own buffer: nothing is built from a body that is only passed on.
Result<std::string> take_daemon_answer_text(std::string answer);

// Sends one request and yields the answer's JSON body, whatever the status
// code, or an error text.
Result<Json> daemon_request(const Context& context, std::string_view method, std::string_view path,
                            const std::optional<std::string_view>& token = std::nullopt,
                            const std::optional<std::string_view>& body = std::nullopt);

// daemon_request for an answer that is passed on unread: its JSON text.
Result<std::string> daemon_request_json_text(const Context& context, std::string_view method, std::string_view path,
                                             const std::optional<std::string_view>& token = std::nullopt,
                                             const std::optional<std::string_view>& body = std::nullopt);

}  // namespace tarnwick
