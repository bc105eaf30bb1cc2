#pragma once
// The daemon's access token and the RPC relay of the console's messages.

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// GET /auth-token and take its string member "token" (an empty one too).
// The token is never cached, logged or put into an error text.
Result<std::string> fetch_auth_token(const Context& context);

// "desktop-" + Unix milliseconds + "-" + process id.
std::string make_request_id();

// The envelope, compact with keys sorted at every level: a blank placeId
// becomes "__global__", a payload that is not an object becomes {}.
std::string rpc_envelope_text(std::string_view message_type, std::string_view place_id, const Json& payload, std::string_view request_id);

// Fetches a token, posts the envelope to /rpc and yields the daemon's answer
// unread (an error envelope is an answer too) or the first error text. The
// answer is its JSON text as the daemon wrote it, checked but not parsed:
// it can hold every source of a place and goes to the page unchanged.
Result<std::string> daemon_rpc(const Context& context, std::string_view message_type, std::string_view place_id, const Json& payload);

}  // namespace tarnwick
