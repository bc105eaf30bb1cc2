#include "shell/gtk/invoke_bridge.h"

#include "shell/bridge_script.h"
#include "shell/identity.h"
#include "shell/invoke_protocol.h"
#include "shell/page_address.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <string>

namespace tarnwick::shell {
namespace {

constexpr const char* channel_name = "tarnwick";

// A key only the top-level document's bridge script knows: the script is
// injected into the top frame alone, and keeps the key out of the page's
// reach. Frames can reach the message handler, but not the key.
std::string new_bridge_key() {
    std::random_device random;
    std::string key;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        key += part;
    }
    return key;
}

std::string keyed_script(const std::string& key) {
    std::string script(bridge_script());
    script.replace(script.find(bridge_key_placeholder), bridge_key_placeholder.size(), key);
    return script;
}

std::string string_text(JSCValue* value) {
    if (!jsc_value_is_string(value)) return {};
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

// The message text of a [key, text] message carrying `key`; nullopt for
// anything else (a frame's message, a page script posting directly).
std::optional<std::string> keyed_message_text(JSCValue* message, const std::string& key) {
    if (!jsc_value_is_array(message)) return std::nullopt;
    JSCValue* sent_key = jsc_value_object_get_property_at_index(message, 0);
    JSCValue* text = jsc_value_object_get_property_at_index(message, 1);
    std::optional<std::string> result;
    if (string_text(sent_key) == key) result = string_text(text);
    g_object_unref(sent_key);
    g_object_unref(text);
    return result;
}

// A reply the page is still waiting for, with the script context its value
// is made in: held by the delivery, answered and let go on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref),
          js_(JSC_CONTEXT(g_object_ref(js)), g_object_unref) {}

    // The bytes are handed over, not copied: a reply can run to a hundred
    // megabytes, and the script context makes its own string of them.
    void send(std::string text) const {
        auto* owned = new std::string(std::move(text));
        GBytes* bytes = g_bytes_new_with_free_func(
            owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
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
    WebKitWebView* view;
    const Context* context;
    CommandRunner* worker;
    std::string key;
};

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    const auto* target = static_cast<const BridgeTarget*>(data);
    const std::optional<std::string> text = keyed_message_text(message, target->key);
    const char* document = webkit_web_view_get_uri(target->view);
    if (!accepts_bridge_message(document ? document : "", origin_of(start_address), text.has_value())) {
        webkit_script_message_reply_return_error_message(reply, "The bridge answers only the console's own page");
        return TRUE;
    }
    submit_invoke_message(
        *target->worker, *target->context, *text,
        [pending = PendingReply(reply, jsc_value_get_context(message))](std::string reply_text) { pending.send(std::move(reply_text)); });
    return TRUE;
}

}  // namespace

void install_invoke_bridge(WebKitWebView* view, const Context* context, CommandRunner* worker) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    auto* target = new BridgeTarget{view, context, worker, new_bridge_key()};
    const std::string script_text = keyed_script(target->key);
    WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    g_signal_connect_data(
        manager, "script-message-with-reply-received::tarnwick", G_CALLBACK(on_invoke), target,
        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel_name, nullptr);
}

}  // namespace tarnwick::shell
