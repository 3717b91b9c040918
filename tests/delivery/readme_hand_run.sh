#!/usr/bin/env bash
# The README's "Run the demo by hand" block, run as a newcomer pastes it into demo-out/: the
# controller starts, qphost opens the main page once the controller listens (never "Connection
# Failed!"), the controller's changed value and the click's write come through. Against that
# controller, the alarm-list row's command of "What you can do today" draws a trend that moves, as
# its picture does. The "The web server" block, whose second viewer opens the panel's pages. Then
# the "A VNC screen" block, with a second viewer after its first: the VNC
# server serves both. Only the paths to the build and the source tree (and the VNC block's display
# and port, which other tests may hold) are this run's.
#   readme_hand_run.sh QPHOST SOURCE-DIR
set -euo pipefail
qphost=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

block=$(awk '/^### Run the demo by hand/ { found = 1 }
             found && /^```sh/ { inside = 1; next }
             inside && /^```/ { exit }
             inside { print }' "$source/README.md")
[ -n "$block" ] || fail "no sh block under 'Run the demo by hand' in README.md"
grep -q '\.\./build/release/qphost' <<<"$block" || fail "the block does not run ../build/release/qphost"
# Each qphost of the block runs through a wrapper that notes its exit code: the block itself goes
# on after a failed step, as a shell a newcomer pastes into does.
cat >"$work/qphost" <<EOF
#!/usr/bin/env bash
"$qphost" "\$@"
code=\$?
echo "\$code" >>"$work/qphost.codes"
exit \$code
EOF
chmod +x "$work/qphost"
block=${block//..\/build\/release\/qphost/$work/qphost}
block=${block//..\/tests\//$source/tests/}

# The alarm-list row's command, run against the block's controller before the block ends it; its
# picture gets a name of its own.
row=$(awk -F'`' '/^\| The controller.s alarm list/ { print $2; exit }' "$source/README.md")
[[ "$row" == qphost\ * ]] || fail "no qphost command in the README's alarm-list row: '$row'"
row="$work/qphost --png alarms-row.png ${row#qphost }"
grep -q '^kill %1$' <<<"$block" || fail "the block does not end its controller with kill %1"
block=${block/$'\n'kill %1/$'\n'$row$'\n'kill %1}

mkdir "$work/demo-out"
cp "$source"/examples/demo/* "$work/demo-out/"
cd "$work/demo-out"
# The block starts the controller as a job and ends it with kill %1; whatever it leaves running
# is stopped here.
out=$(timeout 240 bash -c "$block"$'\nkill $(jobs -p) 2>/dev/null || true' 2>&1) || { echo "$out"; fail "the block failed"; }
echo "$out"
grep -q "Connection Failed" <<<"$out" && fail "qphost met a closed port"
grep "Failed to load" <<<"$out" && fail "a newcomer sees a failure line"
[ "$(grep -c '^state 100, error 0' <<<"$out")" -eq 3 ] || fail "the block's two qphost runs and the row's show the page"
codes=$(tr '\n' ' ' <"$work/qphost.codes")
[ "$codes" = "0 0 0 " ] || fail "qphost's exit codes: $codes(all must be 0)"
grep -q '^Pump=1$' <<<"$out" || fail "the click did not write Pump=1 into the controller"
for picture in view.png click.png alarms-row.png; do
  [ -s "$picture" ] || fail "no $picture"
done
# The plot of the row's picture's trend (right of its axis labels, which share the curve's colour,
# and above its times): its curve (230, 25, 75) spans rows, not one flat line.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
spread=$("$python" - alarms-row.png <<'PY'
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
rows = [y for y in range(280, 410) for x in range(60, 775)
        if sum(abs(a - b) for a, b in zip(image.getpixel((x, y)), (230, 25, 75))) < 60]
print(max(rows) - min(rows) if rows else -1)
PY
)
[ "$spread" -ge 20 ] || fail "the alarm row's trend is flat (its curve spans $spread rows)"
echo "the README's hand-run block ran as written, and the alarm row's trend moves ($spread rows)"

# ---- The web server recipe ----------------------------------------------------------------------
# Its block in a fresh demo-out/ (a free port for its 8085): the panel serves its values, and the
# second viewer opens the panel's pages through it.
web=$(awk '/^### The web server/ { found = 1 }
           found && /^```sh/ { inside = 1; next }
           inside && /^```/ { exit }
           inside { print }' "$source/README.md")
[ -n "$web" ] || fail "no sh block under 'The web server' in README.md"
grep -q '^kill %1$' <<<"$web" || fail "the web server block does not end its panel with kill %1"
webport=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The viewer runs through the wrapper that notes its exit code; the panel, a job the block ends, as
# it is (a wrapper's end would leave it running).
grep -q '^\.\./\.\./build/release/qphost --png ' <<<"$web" || fail "the web server block runs no second viewer"
web=${web//..\/..\/build\/release\/qphost --png/$work/qphost --png}
web=${web//..\/..\/build\/release\/qphost/$qphost}
web=${web//8085/$webport}
mkdir "$work/web" "$work/web/demo-out"
cp "$source"/examples/demo/* "$work/web/demo-out/"
: >"$work/qphost.codes"
out=$(cd "$work/web/demo-out" && timeout 120 bash -c "$web"$'\nkill $(jobs -p) 2>/dev/null || true' 2>&1) || { echo "$out"; fail "the web server block failed"; }
echo "$out"
grep "File not found" <<<"$out" && fail "the second viewer found no page on the panel"
[ "$(tr '\n' ' ' <"$work/qphost.codes")" = "0 " ] || fail "the second viewer's exit code: $(tr '\n' ' ' <"$work/qphost.codes")"
grep -q '^state 100, error 0' <<<"$out" || fail "the second viewer does not show the panel's page"
[ -s "$work/web/demo-out/panel/second.png" ] || fail "no second.png"
echo "the README's web server block serves its pages to a second viewer"

# ---- The VNC recipe -----------------------------------------------------------------------------
cd "$work"
for tool in Xvfb xclock x11vnc; do
  if ! command -v "$tool" >/dev/null; then
    [ "${CI:-}" = true ] && fail "$tool is missing"
    echo "SKIP the VNC recipe: $tool is missing"
    exit 0
  fi
done
vnc=$(awk '/^### A VNC screen/ { found = 1 }
           found && /^```sh/ { inside = 1; next }
           inside && /^```/ { exit }
           inside { print }' "$source/README.md")
[ -n "$vnc" ] || fail "no sh block under 'A VNC screen' in README.md"
viewer=$(grep -m1 '^qphost ' <<<"$vnc") || fail "the VNC block runs no qphost"
grep -q '^kill %1 %2' <<<"$vnc" || fail "the VNC block does not end with kill %1 %2"
# A display and a port no other test holds.
for n in $(seq 180 260); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
done
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
second=${viewer/vnc.png/vnc-second.png}
vnc=${vnc/$'\n'kill %1 %2/$'\n'$second$'\n'kill %1 %2}
vnc=$(sed -e "s/:7\b/:$n/g" -e "s/X7\b/X$n/g" -e "s/5907/$port/g" -e "s|^qphost |$work/qphost |" <<<"$vnc")
: >"$work/qphost.codes"
out=$(timeout 120 bash -c "$vnc"$'\nkill $(jobs -p) 2>/dev/null || true' 2>&1) || { echo "$out"; fail "the VNC block failed"; }
echo "$out"
codes=$(tr '\n' ' ' <"$work/qphost.codes")
[ "$codes" = "0 0 " ] || fail "the VNC viewers' exit codes: $codes(the second must find the server too)"
grep -q "Connection refused" <<<"$out" && fail "a viewer met a closed VNC server"
[ -s vnc-second.png ] || fail "no vnc-second.png"
# x11vnc was started in the background by itself: it ends with its display.
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  sleep 0.1
done
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  for pid in $(pgrep -f -- "-rfbport $port " || true); do kill "$pid"; done # this run's own server
  fail "x11vnc still listens after the block"
fi
echo "the README's VNC block serves a second viewer"
