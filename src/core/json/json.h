#pragma once
// JSON values as they cross the bridge or come from the daemon.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tarnwick {

// Objects keep the order their members came in (daemon answers, passed on
// unchanged) or were declared in (the records we write).
using Json = nlohmann::ordered_json;

// Objects written with their members in ascending byte order of their names,
// at every level (the request bodies and the RPC envelope).
using SortedJson = nlohmann::json;

// Arrays and objects may nest this deep; one level more is refused.
inline constexpr int max_json_depth = 127;

// Parses exactly one JSON document; white space around it is allowed, nothing
// else. The error names the line and column where reading stopped.
Result<Json> parse_json(std::string_view text);

// What parse_json would say of `text`, with no value built: for a document
// that is only passed on (a daemon answer of a hundred megabytes).
Result<void> check_json(std::string_view text);

// Compact text. Never throws: texts that are not valid UTF-8 are written
// with U+FFFD in place of the bad bytes.
std::string to_json_text(const Json& value);
std::string to_json_text(const SortedJson& value);

// "a string", "an object", "null" ...: for refusals that say what was found.
std::string json_kind(const Json& value);

}  // namespace tarnwick
