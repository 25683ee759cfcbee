#pragma once
// The page side of the bridge: `window.kestrelon` with invoke(command, args) and
// listen(event, callback), over the view's message channel.

namespace kestrelon::platform::win32 {

inline constexpr wchar_t bridge_script[] = LR"JS((() => {
  const channel = window.chrome && window.chrome.webview;
  if (!channel || window.kestrelon) return;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  channel.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (message.kind === 'reply') {
      const waiter = pending.get(message.id);
      if (!waiter) return;
      pending.delete(message.id);
      if (message.ok) waiter.resolve(message.value); else waiter.reject(new Error(message.error));
    } else if (message.kind === 'event') {
      for (const listener of listeners.values()) {
        if (listener.event === message.event) listener.callback({ event: message.event, payload: message.payload });
      }
    }
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    channel.postMessage({ id, command: String(command), args: args === undefined ? null : args });
  });
  const listen = (event, callback) => invoke('event.listen', { event }).then((id) => {
    listeners.set(id, { event, callback });
    return id;
  });
  Object.defineProperty(window, 'kestrelon', { value: Object.freeze({ invoke, listen }) });
})();)JS";

}  // namespace kestrelon::platform::win32
