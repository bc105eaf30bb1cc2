// The invoke bridge on WebView2, run in every document before its own
// scripts. `window.__TARNWICK__.invoke(command, args, options)` posts
// {id, command, args} through chrome.webview and settles when the reply with
// the same id arrives: {id, ok: true, value} resolves with the value,
// {id, ok: false, error} rejects with the error text. Replies to ids this
// document never sent are ignored. The bridge object is frozen and cannot be
// replaced by the page.
(() => {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const pending = new Map();
  let nextId = 1;
  const asText = (error) =>
    error && typeof error.message === "string" ? error.message : String(error);

  webview.addEventListener("message", (event) => {
    const reply = event.data;
    if (!reply || typeof reply !== "object" || !pending.has(reply.id)) return;
    const settle = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok === true) settle.resolve(reply.value);
    else settle.reject(typeof reply.error === "string" ? reply.error : "Malformed reply from the window");
  });

  function invoke(command, args, options) {
    const id = nextId++;
    const message = { id, command: String(command), args: args === undefined || args === null ? {} : args };
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        // Serialised here so that a value JSON cannot carry (a cycle, a
        // BigInt) is refused at once, with the reason.
        webview.postMessage(JSON.parse(JSON.stringify(message)));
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
