#!/usr/bin/env bash
# A console page that replaces what a serialiser may reach (Object.prototype.toJSON,
# JSON.stringify, Array, String, Map, Promise and Function methods) before it calls the
# bridge: its calls still work, and it never sees the bridge's secret.
source "$(dirname "$0")/gtk_display.sh"

start_server
start_probe --url "http://127.0.0.1:$PORT/hostile.html"
wait_for '"title":"reported"' 40
server_report > "$WORK/hostile.json"
node - "$WORK/hostile.json" <<'NODE' || die "hostile page: $(cat "$WORK/hostile.json")"
const r = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const problems = [];
const expect = (ok, what) => { if (!ok) problems.push(what); };
expect(r.caught > 0, "the page's replacements ran");
expect(r.leaked.length === 0, "the secret leaked: " + r.leaked.join(", "));
expect(r.results.is_maximized.ok && r.results.is_maximized.value === false, "window.is_maximized works");
expect(r.results.set_theme.ok, "window.set_theme works");
expect(r.results.listen.ok && Number.isInteger(r.results.listen.value), "listen works");
expect(!r.results.refused.ok && r.results.refused.error === "command not allowed: dialog.message", "refusals still arrive");
console.log("replacements ran", r.caught, "times");
if (problems.length) { console.error(problems.join("\n")); process.exit(1); }
NODE
stop_probe
echo "gtk bridge against a hostile page: ok"
