#include "config/page_scripts.h"

#include <array>

namespace kestrelon {

// Each script takes the bridge's invoke at document start, so a page that later hides
// `window.kestrelon` behind something of its own changes nothing. Without the bridge
// (a page that gets none) the page's own boxes and links stay as they are.
const std::string_view dialog_page_script = R"JS((function () {
  "use strict";
  // The print dialog is a box too. WebKitGTK refuses it in the shell as well; WebView2 has
  // no such hook, so this is what keeps its print preview away on Windows.
  window.print = function print() {};
  var bridge = window.kestrelon;
  if (!bridge || typeof bridge.invoke !== "function") return;
  var invoke = bridge.invoke;
  var text = function (value) { return value === undefined ? "" : String(value); };
  window.alert = function alert(message) { return invoke("dialog.message", { message: text(message) }); };
  window.confirm = function confirm(message) { return invoke("dialog.confirm", { message: text(message) }); };
})();
)JS";

const std::string_view opener_page_script = R"JS((function () {
  "use strict";
  var bridge = window.kestrelon;
  if (!bridge || typeof bridge.invoke !== "function") return;
  var invoke = bridge.invoke;
  var schemes = ["http:", "https:", "mailto:", "tel:"];

  // The link the click landed on, also inside a shadow tree.
  function clickedLink(event) {
    var path = typeof event.composedPath === "function" ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute("href")) {
        return node;
      }
    }
    return null;
  }

  function opensNewWindow(link) {
    var target = link.getAttribute("target");
    if (!target) {
      var base = document.querySelector("base[target]");
      target = base ? base.getAttribute("target") : "";
    }
    return target.trim().toLowerCase() === "_blank";
  }

  // Before any of the page's own handlers (capturing on window, added before the page's
  // scripts run), so none of them can stop the click on its way here and let the link
  // open its window by itself.
  window.addEventListener("click", function (event) {
    if (event.button !== 0) return;
    var link = clickedLink(event);
    if (!link || schemes.indexOf(link.protocol) < 0) return;
    if (!opensNewWindow(link) && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    invoke("opener.open_url", { url: link.href }).then(null, function () {});
  }, true);
})();
)JS";

std::span<const std::string_view> page_scripts() {
    static const std::array<std::string_view, 2> scripts{dialog_page_script, opener_page_script};
    return scripts;
}

}  // namespace kestrelon
