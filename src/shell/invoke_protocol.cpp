#include "shell/invoke_protocol.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tarnwick::shell {
namespace {

std::string refusal_reply(const Json& id, const std::string& reason) {
    return invoke_reply(id, CommandAnswer{false, "Malformed invoke message: " + reason});
}

bool is_usable_id(const Json& id) { return id.is_string() || id.is_number(); }

// The length of the well-formed UTF-8 sequence at the start of `bytes` and
// its code point; length 0 when it is not one.
std::pair<std::size_t, char32_t> utf8_sequence(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || bytes.size() < length) return {0, 0};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (next & 0x3F);
    }
    return {length, code};
}

void append_escape(std::string& out, char32_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF], hex[unit & 0xF]};
    out.append(escape, sizeof escape);
}

// Appends JSON text with every non-ASCII character written as a \u escape
// (a surrogate pair above U+FFFF): outside strings JSON holds none, so the
// text means the same. The script engines then keep the reply, and every
// ASCII string parsed from it, at one byte per character instead of two,
// which halves their copies of a place's sources. A byte that does not start
// a well-formed sequence is kept as it is.
void append_as_ascii(std::string& out, std::string_view json) {
    while (!json.empty()) {
        const auto ascii = std::find_if(json.begin(), json.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        out.append(json.begin(), ascii);
        json.remove_prefix(static_cast<std::size_t>(ascii - json.begin()));
        if (json.empty()) break;
        const auto [length, code] = utf8_sequence(json);
        if (length == 0) {
            out += json[0];
            json.remove_prefix(1);
        } else if (code > 0xFFFF) {
            append_escape(out, 0xD800 + ((code - 0x10000) >> 10));
            append_escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
            json.remove_prefix(length);
        } else {
            append_escape(out, code);
            json.remove_prefix(length);
        }
    }
}

// The size of append_as_ascii's text, so that the reply is allocated once.
std::size_t ascii_size(std::string_view json) {
    std::size_t size = json.size();
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        if (byte < 0x80) continue;
        const auto [length, code] = utf8_sequence(json.substr(i));
        if (length == 0) continue;
        size += (code > 0xFFFF ? 12 : 6) - length;
        i += length - 1;
    }
    return size;
}

// The numeric id an unread message starts with ({"id":7,...), or null.
Json leading_id(std::string_view text) {
    constexpr std::string_view opening = "{\"id\":";
    if (!text.starts_with(opening)) return nullptr;
    const std::string_view rest = text.substr(opening.size());
    const auto digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits > 15 || digits == std::string_view::npos || (rest[digits] != ',' && rest[digits] != '}')) return nullptr;
    return std::stoll(std::string(rest.substr(0, digits)));
}

}  // namespace

DecodedMessage decode_invoke_message(std::string_view text) {
    if (text.size() > max_invoke_message_bytes) {
        return {std::nullopt, refusal_reply(leading_id(text), "larger than 16 MiB (" + std::to_string(text.size()) + " bytes)")};
    }
    Result<Json> parsed = parse_json(text);
    if (!parsed) return {std::nullopt, refusal_reply(nullptr, parsed.error())};
    const Json& message = parsed.value();
    if (!message.is_object()) return {std::nullopt, refusal_reply(nullptr, "expected an object, found " + json_kind(message))};

    const auto id = message.find("id");
    if (id == message.end()) return {std::nullopt, refusal_reply(nullptr, "no id")};
    if (!is_usable_id(*id)) return {std::nullopt, refusal_reply(nullptr, "the id is " + json_kind(*id))};

    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
        const std::string found = command == message.end() ? "missing" : json_kind(*command);
        return {std::nullopt, refusal_reply(*id, "the command must be a string, found " + found)};
    }
    // The page's script always sends an object; a missing or null one stands
    // for a command without arguments.
    const auto args = message.find("args");
    if (args != message.end() && !args->is_null() && !args->is_object()) {
        return {std::nullopt, refusal_reply(*id, "the arguments must be an object, found " + json_kind(*args))};
    }
    InvokeCall call{*id, command->get<std::string>(), args == message.end() || args->is_null() ? std::string("{}") : to_json_text(*args)};
    return {std::move(call), {}};
}

std::string invoke_reply(const Json& id, CommandAnswer answer) {
    if (!answer.ok) {
        Json reply = Json::object();
        reply["id"] = id;
        reply["ok"] = false;
        reply["error"] = std::move(answer.text);
        return to_json_text(reply);
    }
    // The result is already JSON text (a place's scripts can run to a hundred
    // megabytes): it is copied once into a reply of the right size, rather
    // than parsed and written a second time.
    const std::string head = "{\"id\":" + to_json_text(id) + ",\"ok\":true,\"value\":";
    std::string reply;
    reply.reserve(head.size() + ascii_size(answer.text) + 1);
    reply.append(head);
    append_as_ascii(reply, answer.text);
    reply.append("}");
    return reply;
}

CommandTag command_tag(const InvokeCall& call, std::uint64_t document) {
    static constexpr std::string_view daemon_reads[] = {"git:githubStatus", "script:list", "git:status", "agent:status"};
    if (call.command == "app_status" || call.command == "list_projects") return {document, call.command};
    if (call.command != "daemon_rpc") return {document, {}};
    const Result<Json> args = parse_json(call.args);
    if (!args || !args.value().is_object()) return {document, {}};
    const auto type = args.value().find("messageType");
    if (type == args.value().end() || !type->is_string() ||
        std::ranges::find(daemon_reads, type->get<std::string>()) == std::end(daemon_reads)) {
        return {document, {}};
    }
    // Written with sorted members, so the same read is the same text however
    // the page ordered them.
    return {document, call.command + ' ' + to_json_text(SortedJson(args.value()))};
}

void submit_invoke_message(CommandRunner& runner, const Context& context, std::string_view text, ReplySink deliver,
                           std::uint64_t document) {
    DecodedMessage decoded = decode_invoke_message(text);
    if (!decoded.call) {
        deliver(std::move(decoded.refusal));
        return;
    }
    Json id = decoded.call->id;
    CommandTag tag = command_tag(*decoded.call, document);
    runner.submit(
        [&context, call = std::move(*decoded.call)] { return run_command(context, call.command, call.args); },
        [id = std::move(id), deliver = std::move(deliver)](CommandAnswer answer) { deliver(invoke_reply(id, std::move(answer))); },
        std::move(tag));
}

}  // namespace tarnwick::shell
