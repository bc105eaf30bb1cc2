// The invoke bridge, run in the page's top-level document before its own
// scripts, alike in both windows. `window.__TARNWICK__.invoke(command, args,
// options)` sends {id, command, args} and settles when the reply with the
// same id comes back: {id, ok: true, value} resolves with the value,
// {id, ok: false, error} rejects with the error text. Every call settles: a
// call that cannot be sent (a value JSON cannot carry, a message over the
// window's size limit) is refused here with the reason. Replies to ids this
// document never sent are ignored. The bridge object is frozen and cannot be
// replaced by the page.
//
// Only the transport differs: WebView2 (chrome.webview, replies arrive as
// message events) or WebKitGTK (a script message handler with reply; each
// message carries the key the window gave this script, which no frame and
// no other document has).
(() => {
  "use strict";
  const bridgeKey = "@TARNWICK_BRIDGE_KEY@";
  const maxMessageBytes = 16 * 1024 * 1024;
  const pending = new Map();
  let nextId = 1;
  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);

  function settle(reply) {
    if (!reply || typeof reply !== "object" || !pending.has(reply.id)) return;
    const call = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok === true) call.resolve(reply.value);
    else call.reject(typeof reply.error === "string" ? reply.error : "Malformed reply from the window");
  }

  function webView2Transport(webview) {
    webview.addEventListener("message", (event) => settle(event.data));
    return (id, text) => webview.postMessage(JSON.parse(text));
  }

  function webKitTransport(handler) {
    return (id, text) => handler.postMessage([bridgeKey, text]).then(
      (replyText) => settle(JSON.parse(replyText)),
      (error) => settle({ id, ok: false, error: asText(error) }));
  }

  const webview = window.chrome && window.chrome.webview;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const send = webview ? webView2Transport(webview)
    : handlers && handlers.tarnwick ? webKitTransport(handlers.tarnwick) : null;
  if (!send) return;

  // The UTF-8 size of `text`, counted only when its length leaves it open.
  function tooLarge(text) {
    if (text.length > maxMessageBytes) return true;
    if (text.length * 3 <= maxMessageBytes) return false;
    return new TextEncoder().encode(text).length > maxMessageBytes;
  }

  function invoke(command, args, options) {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      let text;
      try {
        text = JSON.stringify({ id, command: String(command), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject(asText(error));
        return;
      }
      if (tooLarge(text)) {
        reject(`The call ${String(command)} is larger than the window accepts (16 MiB)`);
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        send(id, text);
      } catch (error) {
        pending.delete(id);
        reject(asText(error));
      }
    });
  }

  Object.defineProperty(window, "__TARNWICK__", {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
})();
