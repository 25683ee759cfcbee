// The script injected at document start into every page, one text for every webview but
// for the few lines that reach the shell. It keeps the transport, the token and the
// functions it needs as it found them before the page's own scripts ran. The token never
// goes through anything the page can replace: only the page's own arguments are
// serialised (where a page's toJSON or getters may see them, and welcome), and the
// message around them is joined as plain strings.

#include <string>
#include <string_view>

#include "window/bridge.h"

namespace kestrelon::window {
namespace {

constexpr std::string_view script_template = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "kestrelon")) return;
  // The top document only: a sub-frame gets no bridge and never learns the token.
  if (window.top !== window) return;
  var stringify = JSON.stringify;
  var toText = String;
  var reject = Promise.reject.bind(Promise);
  var then = Promise.prototype.then;
  var call = Function.prototype.call.bind(Function.prototype.call);
  var token = "@TOKEN@";
  var callbacks = new Map();
  var getCallback = Map.prototype.get, setCallback = Map.prototype.set, deleteCallback = Map.prototype.delete;
  var nextCallback = 1, nextCall = 1;

  // post(id, message): hands the message to the shell; the promise of its answer.
@TRANSPORT@
  function invoke(command, args) {
    var message, id = nextCall++;
    try {
      // A primitive string has no toJSON to call; the arguments are the page's own.
      var commandJson = stringify(toText(command));
      var argsJson = args === undefined ? "{}" : stringify(args);
      if (typeof argsJson !== "string") argsJson = "{}";
      message = "{\"token\":\"" + token + "\",\"id\":" + id + ",\"command\":" + commandJson + ",\"args\":" + argsJson + "}";
    } catch (error) {
      return reject(error);
    }
    return post(id, message);
  }

  function listen(event, callback) {
    if (typeof callback !== "function") {
      return reject(new TypeError("listen needs a callback function"));
    }
    var number = nextCallback++;
    call(setCallback, callbacks, number, callback);
    return call(then, invoke("event.listen", { event: toText(event), handler: number }), null, function (error) {
      call(deleteCallback, callbacks, number);
      throw error;
    });
  }

  // Called by the shell with the listeners of one event; a failing callback must not
  // keep the others from their event.
  function dispatch(emission) {
    var targets = emission.targets;
    for (var i = 0; i < targets.length; i++) {
      var callback = call(getCallback, callbacks, targets[i][0]);
      if (!callback) continue;
      try {
        callback({ event: emission.event, id: targets[i][1], payload: emission.payload });
      } catch (error) {
        setTimeout(function () { throw error; }, 0);
      }
    }
  }

  Object.defineProperty(window, "__kestrelonDispatch", { value: dispatch });
  Object.defineProperty(window, "kestrelon", {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    enumerable: true
  });
})();
)JS";

// WebKit resolves or rejects the promise of postMessage with the shell's answer.
constexpr std::string_view webkit_transport = R"JS(  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kestrelon;
  if (!handler) return;
  var postToHandler = handler.postMessage.bind(handler);
  function post(id, message) { return postToHandler(message); }
)JS";

// WebView2 answers with a message of its own, naming the call it answers; only the top
// document's channel reaches the shell's handler.
constexpr std::string_view webview2_transport = R"JS(  var channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  var postToChannel = channel.postMessage.bind(channel);
  var PromiseType = Promise, ErrorType = Error;
  var waiting = new Map();
  channel.addEventListener("message", function (event) {
    var answer = event.data;
    if (!answer || answer.kind !== "reply") return;
    var waiter = call(getCallback, waiting, answer.id);
    if (!waiter) return;
    call(deleteCallback, waiting, answer.id);
    if (answer.ok) waiter.resolve(answer.value); else waiter.reject(new ErrorType(answer.error));
  });
  function post(id, message) {
    return new PromiseType(function (resolve, failed) {
      call(setCallback, waiting, id, { resolve: resolve, reject: failed });
      postToChannel(message);
    });
  }
)JS";

void replace(std::string& text, std::string_view marker, std::string_view by) {
    text.replace(text.find(marker), marker.size(), by);
}

}  // namespace

std::string bridge_script(std::string_view token, BridgeTransport transport) {
    std::string script(script_template);
    replace(script, "@TRANSPORT@\n",
            transport == BridgeTransport::webkit_message_handler ? webkit_transport : webview2_transport);
    // The token is hex, so it needs no escaping inside the string literal.
    replace(script, "@TOKEN@", token);
    return script;
}

}  // namespace kestrelon::window
