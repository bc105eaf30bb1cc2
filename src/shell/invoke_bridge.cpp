#include "shell/invoke_bridge.h"

#include "shell/invoke_protocol.h"

#include <string>

namespace tarnwick::shell {
namespace {

constexpr const char* channel_name = "tarnwick";

// Runs before any page script. `invoke` posts the message text
// {id, command, args} and settles with the reply {id, ok, value | error}:
// the command's result, or its error string as the rejection value.
constexpr const char* bridge_script = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.tarnwick;
  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);
  let nextId = 1;
  function invoke(command, args, options) {
    let message;
    try {
      message = JSON.stringify({
        id: nextId++,
        command: String(command),
        args: args === undefined || args === null ? {} : args,
      });
    } catch (error) {
      return Promise.reject(asText(error));
    }
    return channel.postMessage(message).then(
      (text) => {
        const reply = JSON.parse(text);
        return reply.ok === true ? reply.value : Promise.reject(String(reply.error));
      },
      (error) => Promise.reject(asText(error)));
  }
  Object.defineProperty(window, "__TARNWICK__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();
)JS";

std::string message_text(JSCValue* message) {
    if (!jsc_value_is_string(message)) return {};
    GBytes* bytes = jsc_value_to_string_as_bytes(message);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* context = static_cast<const Context*>(data);
    JSCContext* js = jsc_value_get_context(message);
    // A message that is not text arrives as "" and is refused as not JSON.
    answer_invoke_message(*context, message_text(message), [reply, js](std::string text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* result = jsc_value_new_string_from_bytes(js, bytes);
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
        g_bytes_unref(bytes);
    });
    return TRUE;
}

}  // namespace

void install_invoke_bridge(WebKitUserContentManager* manager, const Context* context) {
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect(manager, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_invoke),
                     const_cast<Context*>(context));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name, nullptr);
}

}  // namespace tarnwick::shell
