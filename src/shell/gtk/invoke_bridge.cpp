#include "shell/gtk/invoke_bridge.h"

#include "shell/invoke_protocol.h"

#include <memory>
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

// A reply the page is still waiting for, with the script context its value
// is made in: held by the delivery, answered and let go on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
          js_(JSC_CONTEXT(g_object_ref(js)), g_object_unref) {}

    void send(const std::string& text) const {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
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
    // A message that is not text arrives as "" and is refused as not JSON.
    submit_invoke_message(*target->worker, *target->context, message_text(message),
                          [pending = PendingReply(reply, jsc_value_get_context(message))](std::string text) { pending.send(text); });
    return TRUE;
}

}  // namespace

void install_invoke_bridge(WebKitUserContentManager* manager, const Context* context, CommandWorker* worker) {
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect_data(
        manager, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_invoke), new BridgeTarget{context, worker},
        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name, nullptr);
}

}  // namespace tarnwick::shell
