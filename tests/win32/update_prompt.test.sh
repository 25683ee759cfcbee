#!/usr/bin/env bash
# Under Wine, with the shell's update flow (update_probe) and the real Win32 pieces:
# the waiting OK/Cancel question box, answered with the keyboard (Escape cancels and
# starts nothing, Return installs); the installer started through ShellExecuteW, once a
# setup executable (record_arguments, which writes down its arguments) and once a real
# Windows Installer package made with wixl, which msiexec installs with the arguments in
# the public property KESTRELON_INSTALLER_ARGUMENTS (the package writes it to the
# registry), and a setup executable that cannot start; and the opener handing an address
# to the http handler (the recorder again).
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
source "$(dirname "$0")/../e2e/lib/x_windows.sh"
probe="$1"; recorder="$2"; opener="$3"
if [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  export KESTRELON_UNDER_XVFB=1
  exec "$(dirname "$0")/../../scripts/with_display.sh" -s '-screen 0 1024x768x24' bash "$0" "$@"
fi
work="$(mktemp -d)"
http_key='HKCR\http\shell\open\command'
http_handler=""
cleanup() {
  [ -n "$http_handler" ] && wine reg add "$http_key" /ve /d "$http_handler" /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
lines() { tr -d '\r' < "$work/out.txt" 2>/dev/null; }
export KESTRELON_RECORD="$(winepath -w "$work/record.txt")"
record() { tr -d '\r' < "$work/record.txt" 2>/dev/null | paste -sd '|'; }

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null || exit 1
pubkey="$(base64 -w0 "$work/release.pub")"
# publish <package file>: signs it for 0.2.3 and writes the manifest that names it.
publish() {
  minisign -S -s "$work/release.key" -m "$1" -t "$(printf 'timestamp:1\tfile:package\tversion:0.2.3')" >/dev/null
  printf '{"version":"0.2.3","platforms":{"windows-x86_64":{"url":"http://127.0.0.1:9/package","signature":"%s"}}}' \
    "$(base64 -w0 "$1.minisig")" > "$work/manifest.json"
}
# run_flow <package file> <key>: runs the flow, answers the question with the key and
# waits for the flow to end; prints how it ended. (ctest runs no other test that drives
# Wine's windows meanwhile: they share one input desktop.)
run_flow() {
  rm -f "$work/out.txt" "$work/record.txt" "$work/box.txt"
  # The last flow's box may still be on the screen while Wine takes its process down;
  # the key must reach this flow's box, not that one.
  for _ in $(seq 40); do x_search --onlyvisible --name '^Kestrelon$' >/dev/null 2>&1 || break; sleep 0.25; done
  local pid box="" ended="" attempt
  # Under Wine the processes that start in the first half minute or so on a display new to
  # the prefix are refused every window for good ("Invalid window handle", error 1400),
  # however often they try; later ones are not. Such a probe says so and ends before the
  # flow, and a new one is started, for up to 90 s.
  local until=$((SECONDS + 90))
  for attempt in $(seq 90); do
    rm -f "$work/out.txt"
    wine "$probe" "$(winepath -w "$work/out.txt")" "$(winepath -w "$work/manifest.json")" "$(winepath -w "$1")" "$pubkey" \
      >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 120); do grep -qE '^(ask|no main window)' "$work/out.txt" 2>/dev/null && break; sleep 0.25; done
    grep -q '^no main window' "$work/out.txt" 2>/dev/null || break
    wait "$pid" 2>/dev/null
    echo "# attempt $attempt: $(lines | head -1)" >&2
    ((SECONDS < until)) || break
    sleep 1
  done
  # Wine may take a while to map the box on a busy machine.
  for _ in $(seq 240); do box=$(x_search --onlyvisible --name '^Kestrelon$' 2>/dev/null | head -1); [ -n "$box" ] && break; sleep 0.25; done
  # On a busy machine the focus may take a while to arrive, or go elsewhere first.
  for _ in $(seq 10); do
    [ -n "$box" ] || break
    timeout 3 xdotool windowfocus --sync "$box" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && break
    sleep 0.3
  done
  sleep 0.5
  # The boxes as Windows sees them, owners included, before the answer.
  wine "$(dirname "$probe")/window_probe.exe" boxes 2>/dev/null | tr -d '\r' > "$work/boxes.txt"
  echo "$box" > "$work/box.txt"
  echo "# $2 to box ${box:-none}, focus $(xdotool getwindowfocus 2>/dev/null), visible: $(x_search --onlyvisible --name '^Kestrelon$' 2>/dev/null | tr '\n' ' ')" >&2
  xdotool key "$2"
  for _ in $(seq 120); do ended=$(lines | grep -E '^(flow ended|process ended)$'); [ -n "$ended" ] && break; sleep 0.25; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "${ended:-hung}"
}
question='ask Kestrelon | 是否下载并安装 Kestrelon 0.2.3？应用更新时，控制台会正常退出。'

cp "$recorder" "$work/setup.exe"
publish "$work/setup.exe"
check "Cancel: the flow ends" "$(run_flow "$work/setup.exe" Escape)" "flow ended"
check "Cancel: the question was on the screen" "$([ -n "$(tr -d '\r' < "$work/box.txt" 2>/dev/null)" ] && echo yes || echo no)" yes
check "Cancel: the question box" "$(lines | head -1)" "$question"
check "Cancel: the answer" "$(lines | sed -n 2p)" "answer cancel"
check "the question is owned by the main window" "$(jq -r 'select(.title == "Kestrelon") | .owner' "$work/boxes.txt")" \
  "Kestrelon Desktop"
check "Cancel: the flow ends with nothing stopped or started" "$(lines | sed -n '3,$p' | paste -sd '|')" "flow ended"

check "OK: the shell ends for the installer" "$(run_flow "$work/setup.exe" Return)" "process ended"
check "OK: the answer, the engine stopped, the process ended" "$(lines | sed -n '2,$p' | paste -sd '|')" \
  "answer ok|engine stopped|process ended"
for _ in $(seq 40); do grep -q '^end' "$work/record.txt" 2>/dev/null && break; sleep 0.25; done
check "OK: the setup executable's arguments" "$(record)" "--mode=passive|--update|--|--check-update|end"

# A setup executable that Windows cannot start: ShellExecuteW's code 11 is reported with
# the system's message, and the shell goes on.
printf 'MZ but no program' > "$work/broken.exe"
publish "$work/broken.exe"
check "cannot start: the flow ends" "$(run_flow "$work/broken.exe" Return)" "flow ended"
report=$(lines | grep '^box ')
case "$report" in
  "box 更新未完成 / Update needs attention | "*"(os error 11)") echo "ok: cannot start: $report" ;;
  *) echo "FAIL: cannot start: the error box says '$report'"; failures=$((failures + 1)) ;;
esac
check "cannot start: the flow goes on after the engine stop" "$(lines | tail -1)" "flow ended"

# A per-user package whose only content is a registry value holding the property.
product=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
cat > "$work/setup.wxs" <<WXS
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="$product" Name="Kestrelon installer test" Language="1033" Version="0.2.3" Manufacturer="Kestrelon"
           UpgradeCode="$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Component Id="Arguments" Guid="$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')">
        <RegistryValue Root="HKCU" Key="Software\Kestrelon\InstallerTest" Name="arguments" Type="string"
                       Value="[KESTRELON_INSTALLER_ARGUMENTS]" KeyPath="yes"/>
      </Component>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Arguments"/></Feature>
  </Product>
</Wix>
WXS
wixl -o "$work/setup.msi" "$work/setup.wxs" 2>/dev/null || { echo "FAIL: wixl made no package"; exit 1; }
registry_value() {
  wine reg query 'HKCU\Software\Kestrelon\InstallerTest' /v arguments 2>/dev/null | tr -d '\r' | sed -n 's/^ *arguments *REG_SZ *//p'
}
wine reg delete 'HKCU\Software\Kestrelon\InstallerTest' /f >/dev/null 2>&1
publish "$work/setup.msi"
check "msi: the shell ends for the installer" "$(run_flow "$work/setup.msi" Return)" "process ended"
value=""
for _ in $(seq 120); do value=$(registry_value); [ -n "$value" ] && break; sleep 0.5; done
check "msi: msiexec installed it with the arguments as its property" "$value" "--mode=passive --update -- --check-update"
# Leave the prefix as it was.
timeout 60 wine msiexec /x "{$product}" /qn >/dev/null 2>&1
check "msi: removed again" "$(registry_value)" ""

http_handler=$(wine reg query "$http_key" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p')
wine reg add "$http_key" /ve /d "\"$(winepath -w "$recorder")\" \"%1\"" /f >/dev/null 2>&1
rm -f "$work/record.txt"
check "opener: an http address is handed over" "$(wine "$opener" 'http://127.0.0.1:9/console?page=1#top' | tr -d '\r')" opened
check "opener: anything else is refused" "$(wine "$opener" 'file:///C:/windows/notepad.exe' | tr -d '\r')" \
  "error only http and https addresses are opened"
for _ in $(seq 40); do grep -q '^end' "$work/record.txt" 2>/dev/null && break; sleep 0.25; done
check "opener: the browser got the address alone" "$(record)" "http://127.0.0.1:9/console?page=1#top|end"

echo "$(( failures == 0 ? 1 : 0 )) passed, $(( failures > 0 ? 1 : 0 )) failed"
[ "$failures" -eq 0 ]
