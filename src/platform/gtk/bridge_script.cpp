// The script injected at document start into the top document of every page. It keeps
// the message handler, the token and the JSON functions it found before the page's
// own scripts ran, so a page that replaces them later cannot change what is sent.

#include <string>
#include <string_view>

#include "platform/gtk/bridge.h"

namespace kestrelon::platform {
namespace {

constexpr std::string_view script_template = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "kestrelon")) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.kestrelon;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var PromiseType = Promise;
  var token = "@TOKEN@";
  var callbacks = new Map();
  var nextCallback = 1;

  function invoke(command, args) {
    var message;
    try {
      message = stringify({ token: token, command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return PromiseType.reject(error);
    }
    return post(message);
  }

  function listen(event, callback) {
    if (typeof callback !== "function") {
      return PromiseType.reject(new TypeError("listen needs a callback function"));
    }
    var number = nextCallback++;
    callbacks.set(number, callback);
    return invoke("event.listen", { event: String(event), handler: number }).then(null, function (error) {
      callbacks.delete(number);
      throw error;
    });
  }

  // Called by the shell with the listeners of one event; a failing callback must not
  // keep the others from their event.
  function dispatch(call) {
    call.targets.forEach(function (target) {
      var callback = callbacks.get(target[0]);
      if (!callback) return;
      try {
        callback({ event: call.event, id: target[1], payload: call.payload });
      } catch (error) {
        setTimeout(function () { throw error; }, 0);
      }
    });
  }

  Object.defineProperty(window, "__kestrelonDispatch", { value: dispatch });
  Object.defineProperty(window, "kestrelon", {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    enumerable: true
  });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string script(script_template);
    static constexpr std::string_view marker = "@TOKEN@";
    // The token is hex, so it needs no escaping inside the string literal.
    script.replace(script.find(marker), marker.size(), token);
    return script;
}

}  // namespace kestrelon::platform
