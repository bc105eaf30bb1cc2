#include "shell/invoke_bridge.h"

#include <memory>
#include <optional>
#include <string>

namespace tarnwick::shell {
namespace {

constexpr const char* channel_name = "tarnwick";

// Runs before any page script. `invoke` posts {cmd, args-as-JSON-text} and
// resolves with the parsed result; a native error arrives as an Error whose
// message is the command's error string, which is what the page is handed.
constexpr const char* bridge_script = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.tarnwick;
  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);
  function invoke(command, args, options) {
    let message;
    try {
      message = { cmd: String(command), args: JSON.stringify(args === undefined || args === null ? {} : args) };
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return channel.postMessage(message).then(
      (text) => JSON.parse(text),
      (error) => Promise.reject(asText(error)));
  }
  Object.defineProperty(window, "__TARNWICK__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::optional<std::string> string_member(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(member)) {
        GBytes* bytes = jsc_value_to_string_as_bytes(member);
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        text.emplace(data ? data : "", size);
        g_bytes_unref(bytes);
    }
    g_object_unref(member);
    return text;
}

// A reply the page is still waiting for, with the script context its value
// is made in. Held by the delivery; answered and let go on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
          js_(JSC_CONTEXT(g_object_ref(js)), g_object_unref) {}

    void send(const CommandAnswer& answer) const {
        if (!answer.ok) {
            webkit_script_message_reply_return_error_message(reply_.get(), answer.text.c_str());
            return;
        }
        GBytes* bytes = g_bytes_new(answer.text.data(), answer.text.size());
        JSCValue* result = jsc_value_new_string_from_bytes(js_.get(), bytes);
        webkit_script_message_reply_return_value(reply_.get(), result);
        g_object_unref(result);
        g_bytes_unref(bytes);
    }

private:
    std::shared_ptr<WebKitScriptMessageReply> reply_;
    std::shared_ptr<JSCContext> js_;
};

struct BridgeTarget {
    const Context* context;
    CommandWorker* worker;
};

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* target = static_cast<const BridgeTarget*>(data);
    std::optional<std::string> command, args;
    if (jsc_value_is_object(message)) {
        command = string_member(message, "cmd");
        args = string_member(message, "args");
    }
    if (!command || !args) {
        webkit_script_message_reply_return_error_message(reply, "Malformed invoke message");
        return TRUE;
    }
    target->worker->submit(
        [context = target->context, command = std::move(*command), args = std::move(*args)] {
            return run_command(*context, command, args);
        },
        [pending = PendingReply(reply, jsc_value_get_context(message))](CommandAnswer answer) {
            pending.send(answer);
        });
    return TRUE;
}

}  // namespace

void install_invoke_bridge(WebKitUserContentManager* manager, const Context* context, CommandWorker* worker) {
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect_data(manager, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_invoke),
                          new BridgeTarget{context, worker},
                          [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name, nullptr);
}

}  // namespace tarnwick::shell
