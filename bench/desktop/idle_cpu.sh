#!/usr/bin/env bash
# Idle CPU of the desktop program with an unchanged page: the demo project (values from
# init_ppo.ini, nothing changes them) in the window on a private X server; the program's CPU
# time over 20 seconds once the page is shown, as a share of one core.
#   bench/desktop/idle_cpu.sh build/release/quillpane
set -euo pipefail
program=$(realpath "${1:?the quillpane program}")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'kill "$app" "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root"/examples/demo/{Start.html,Main.teq,Details.teq} "$work/"
# The demo's message is longer than its field and would run as a ticker: a short one keeps
# the page unchanged.
sed 's/^Message=.*/Message=Burner 2 in service./' "$root/examples/demo/values.txt" > "$work/init_ppo.ini"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS=detect_leaks=0
mkdir -m 700 "$work/run"
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
(cd "$work" && exec "$program" Start.html) >/dev/null 2>&1 &
app=$!
sleep 8 # start-up and the first frames
ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep 20
t1=$(ticks)
awk -v t="$((t1 - t0))" -v hz="$hz" 'BEGIN { printf "idle CPU over 20 s: %.2f %% of one core (%d ticks)\n", 100 * t / hz / 20, t }'
