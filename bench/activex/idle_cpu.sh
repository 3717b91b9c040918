#!/usr/bin/env bash
# What the control costs its host with an unchanged page: the demo project's main page in a
# QPAXCtrl on a private X server, the host process's CPU time over 10 seconds once the page is
# shown, beside a plain GtkDrawingArea pumped by the same 20 ms timer. Target: the control's
# cpu_ms_per_s under 3.
#   bench/activex/idle_cpu.sh build/bench/activex/bench_control_idle
set -euo pipefail
program=$(realpath "${1:?the bench_control_idle program}")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
cp "$root"/examples/demo/{Start.html,Main.teq,Details.teq} "$work/"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
"$program" area 10
"$program" control "$work/Start.html" 10
