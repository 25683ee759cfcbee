// The script injected at document start into the top document of every page. It keeps
// the message handler, the token and the functions it needs as it found them before the
// page's own scripts ran. The token never goes through anything the page can replace:
// only the page's own arguments are serialised (where a page's toJSON or getters may see
// them, and welcome), and the message around them is joined as plain strings.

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
  var toText = String;
  var reject = Promise.reject.bind(Promise);
  var then = Promise.prototype.then;
  var call = Function.prototype.call.bind(Function.prototype.call);
  var token = "@TOKEN@";
  var callbacks = new Map();
  var getCallback = Map.prototype.get, setCallback = Map.prototype.set, deleteCallback = Map.prototype.delete;
  var nextCallback = 1;

  function invoke(command, args) {
    var message;
    try {
      // A primitive string has no toJSON to call; the arguments are the page's own.
      var commandJson = stringify(toText(command));
      var argsJson = args === undefined ? "{}" : stringify(args);
      if (typeof argsJson !== "string") argsJson = "{}";
      message = "{\"token\":\"" + token + "\",\"command\":" + commandJson + ",\"args\":" + argsJson + "}";
    } catch (error) {
      return reject(error);
    }
    return post(message);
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

}  // namespace

std::string bridge_script(std::string_view token) {
    std::string script(script_template);
    static constexpr std::string_view marker = "@TOKEN@";
    // The token is hex, so it needs no escaping inside the string literal.
    script.replace(script.find(marker), marker.size(), token);
    return script;
}

}  // namespace kestrelon::platform
