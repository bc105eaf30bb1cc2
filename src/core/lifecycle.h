#pragma once
// Driving the daemon: launching its executable with a verb, and its HTTP
// control requests; the seven lifecycle commands built on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// Launches the installed daemon executable with one verb, without waiting.
// Fails with "Installed daemon not found at <path>" when it is missing, or
// with the system's error text when the launch is refused.
Result<void> run_daemon_verb(const Context& context, std::string_view verb);

// Fetches a token and posts `body` to `path`; any JSON answer is success.
Result<void> daemon_post(const Context& context, std::string_view path, std::string_view body);

// The AI settings body: compact, keys in byte order, 8000 tokens by default.
std::string ai_config_body(std::string_view provider, std::string_view api_key, std::string_view model,
                           std::optional<std::uint32_t> ai_max_tokens);

// Each answers an ActionResult (see finish_action).
Json start_daemon(const Context& context);
Json stop_daemon(const Context& context);
Json restart_daemon(const Context& context);
Json check_updates(const Context& context);
Json repair_daemon(const Context& context);
Json set_autostart(const Context& context, bool enabled);
Json save_ai_config(const Context& context, std::string_view provider, std::string_view api_key, std::string_view model,
                    std::optional<std::uint32_t> ai_max_tokens);

}  // namespace tarnwick
