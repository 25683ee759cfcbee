#!/usr/bin/env bash
# Renders the splash page in WebKitGTK under the shell's content security policy, the
# way the shell's own origin serves it, and checks that it draws fully: no policy
# violation, the style sheet applied, and the expected colours on screen.
set -euo pipefail

source_dir=${KESTRELON_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

if ! /usr/bin/python3 -c 'import gi; gi.require_version("WebKit2", "4.1")' 2>/dev/null; then
  echo "python3-gi with WebKit2 4.1 is not installed" >&2
  exit 1
fi

cat > "$work/render.py" <<'PY'
import json, subprocess, sys, time
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("Soup", "3.0")
from gi.repository import GLib, Gio, Gtk, Soup, WebKit2

shell_dir, screenshot = sys.argv[1], sys.argv[2]
policy = "default-src 'none'; style-src 'self'; img-src 'self'"
types = {"/index.html": "text/html; charset=utf-8", "/shell.css": "text/css; charset=utf-8"}
requests = []

def serve(request):
    path = request.get_path()
    requests.append(path)
    if path not in types:
        path = "/index.html"
    data = open(shell_dir + path, "rb").read()
    response = WebKit2.URISchemeResponse.new(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)), len(data))
    headers = Soup.MessageHeaders.new(Soup.MessageHeadersType.RESPONSE)
    headers.append("Content-Type", types[path])
    headers.append("Content-Security-Policy", policy)
    response.set_http_headers(headers)
    request.finish_with_response(response)

context = WebKit2.WebContext.new()
context.register_uri_scheme("kestrelon-shell", serve)
context.get_security_manager().register_uri_scheme_as_secure("kestrelon-shell")
manager = WebKit2.UserContentManager()
manager.add_script(WebKit2.UserScript.new(
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation', e => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));",
    WebKit2.UserContentInjectedFrames.TOP_FRAME, WebKit2.UserScriptInjectionTime.START, None, None))
view = WebKit2.WebView(web_context=context, user_content_manager=manager)
window = Gtk.Window()
window.set_decorated(False)
window.set_default_size(600, 500)
window.move(0, 0)
window.add(view)
window.show_all()
result = {}
deadline = time.monotonic() + 30

probe = """JSON.stringify((() => {
  const css = (selector, property) => getComputedStyle(document.querySelector(selector)).getPropertyValue(property);
  const card = document.querySelector('.shell-card').getBoundingClientRect();
  const loader = document.querySelector('.loader').getBoundingClientRect();
  return {
    violations: window.__violations,
    scripts: document.scripts.length,
    sheets: document.styleSheets.length,
    rules: document.styleSheets[0] ? document.styleSheets[0].cssRules.length : 0,
    lang: document.documentElement.lang,
    title: document.title,
    body_display: css('body', 'display'),
    card_background: css('.shell-card', 'background-color'),
    card: [card.left, card.top, card.width, card.height],
    loader: [loader.width, loader.height],
    animation: css('.loader span', 'animation-name'),
    text: document.querySelector('main').innerText,
  };
})())"""

def painted():
    # The first frame reaches the screen a while after the load; wait for the card.
    subprocess.run(["import", "-window", "root", "-crop", "600x500+0+0", screenshot], check=True)
    padding = subprocess.run(["convert", screenshot, "-format", "%[hex:p{100,250}]", "info:"],
                             capture_output=True, text=True, check=True).stdout
    if padding.startswith("0E1623") or time.monotonic() > deadline:  # the checks below say which
        Gtk.main_quit()
        return False
    return True

def finished(view, js_result):
    value = view.evaluate_javascript_finish(js_result)
    result.update(json.loads(value.to_string()))
    result["requests"] = requests
    if painted():
        GLib.timeout_add(250, painted)

def loaded(view, event):
    if event == WebKit2.LoadEvent.FINISHED:
        view.evaluate_javascript(probe, -1, None, None, None, finished)

view.connect("load-changed", loaded)
view.load_uri("kestrelon-shell://app/index.html")
GLib.timeout_add_seconds(60, lambda: (result.setdefault("error", "timed out"), Gtk.main_quit()))
Gtk.main()
open(sys.argv[3], "w").write(json.dumps(result))
PY

timeout 120 "$source_dir/scripts/with_display.sh" -s '-screen 0 800x600x24' dbus-run-session -- \
  /usr/bin/python3 "$work/render.py" "$source_dir/shell" "$work/splash.png" "$work/result.json" > "$work/render.log" 2>&1 ||
  { cat "$work/render.log" >&2; exit 1; }

/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(json.dumps(r, ensure_ascii=False))
failures = []
def check(ok, what):
    if not ok: failures.append(what)
check("error" not in r, r.get("error", ""))
check(r.get("violations") == [], "policy violations: %s" % r.get("violations"))
check(r.get("scripts") == 0, "the page has scripts")
check(r.get("sheets") == 1 and r.get("rules") == 13, "style sheet not applied whole: %s sheets, %s rules" % (r.get("sheets"), r.get("rules")))
check(r.get("requests") == ["/index.html", "/shell.css"], "requests: %s" % r.get("requests"))
check(r.get("lang") == "zh-CN" and r.get("title") == "Kestrelon", "lang/title")
check(r.get("body_display") == "grid", "body is not a grid")
check(r.get("card_background") == "rgb(14, 22, 35)", "card background %s" % r.get("card_background"))
left, top, width, height = r.get("card", [0, 0, 0, 0])
check(width == 420 and abs(left - 90) < 1, "card not 420px wide and centred: %s" % r.get("card"))
check(abs(top + height / 2 - 250) < 1, "card not vertically centred: %s" % r.get("card"))
check(r.get("loader") == [140, 4], "loader %s" % r.get("loader"))
check(r.get("animation") == "pulse", "no loader animation")
check("正在启动本机控制台…" in r.get("text", "") and "Starting the local console…" in r.get("text", ""), "texts")
if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
PY

# The picture: the dark field outside the card, the card's own colour inside its padding.
pixel() { convert "$work/splash.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
field=$(pixel 12 488)
card=$(pixel 100 250)
echo "field $field card $card"
[[ $field == 070B12 ]] || { echo "viewport field is #$field, not #070b12" >&2; exit 1; }
[[ $card == 0E1623 ]] || { echo "card is #$card, not #0e1623" >&2; exit 1; }
if [[ -n ${KESTRELON_SPLASH_SHOT:-} ]]; then cp "$work/splash.png" "$KESTRELON_SPLASH_SHOT"; fi
echo "splash page rendered"
