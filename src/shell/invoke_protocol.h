#pragma once
// The invoke bridge's messages, alike in both windows. The page posts
//   {"id": 7, "command": "app_status", "args": {...}}
// and the window answers
//   {"id": 7, "ok": true, "value": <the command's JSON result>}
//   {"id": 7, "ok": false, "error": "<the command's error text>"}
// Handling is three steps: decode, run, deliver. Decoding and delivery
// belong to the window's UI thread; the run in between is the only step that
// touches the daemon or the disk, so it can move elsewhere on its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/json.h"
#include "shell/command_worker.h"

namespace tarnwick::shell {

// A message above this size is refused before any of it is parsed; the
// refusal carries the id when the message starts with it, as the page's
// bridge script writes every message.
inline constexpr std::size_t max_invoke_message_bytes = std::size_t{16} << 20;

struct InvokeCall {
    Json id;              // a number or a string, echoed in the reply
    std::string command;  // as the page named it
    std::string args;     // the argument object as JSON text
};

// Either a call to run, or the reply that refuses the message.
struct DecodedMessage {
    std::optional<InvokeCall> call;
    std::string refusal;
};

DecodedMessage decode_invoke_message(std::string_view text);

// The reply text for `id` carrying the command's answer, which it consumes.
std::string invoke_reply(const Json& id, CommandAnswer answer);

// Whether the call only reads (a status, the place list, a daemon read the
// console repeats on every refresh): its tag then names it, so that the
// worker can merge it with an identical read queued after it.
CommandTag command_tag(const InvokeCall& call, std::uint64_t document);

using ReplySink = std::function<void(std::string reply)>;

// What the windows do with a message, on their UI thread: decodes `text`
// there, has `runner` run the command for `document`, and hands the reply to
// `deliver` back on the UI thread. A refusal is delivered at once. Once the
// runner has been stopped (the window is closing), a reply still owed is
// never delivered. `context` must outlive the runner.
void submit_invoke_message(CommandRunner& runner, const Context& context, std::string_view text, ReplySink deliver,
                           std::uint64_t document = 0);

}  // namespace tarnwick::shell
