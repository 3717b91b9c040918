#!/usr/bin/env bash
# Idle cost of the desktop program with an unchanged page: the demo project (values from
# init_ppo.ini, nothing changes them) in the window on a private X server; over 20 seconds once
# the page is shown, the program's CPU time per second, its wake-ups per second (context switches
# of all its threads) and its resident memory. With the second argument the peer runs after it on
# the same display: a plain GTK 3 window with the same bars redrawing a number once a second.
# Targets: CPU at most twice the peer's, at most 10 wake-ups a second.
#   bench/desktop/idle_cpu.sh build/bench/quillpane [build/bench/desktop/bench_plain_window]
set -euo pipefail
program=$(realpath -e "${1:?the quillpane program}")
peer=${2:+$(realpath -e "$2")}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
app=
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$root"/examples/demo/{Start.html,Main.teq,Details.teq} "$work/"
# The demo's message is longer than its field and would run as a ticker: a short one keeps
# the page unchanged.
sed 's/^Message=.*/Message=Burner 2 in service./' "$root/examples/demo/values.txt" > "$work/init_ppo.ini"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS=detect_leaks=0
export NO_AT_BRIDGE=1
mkdir -m 700 "$work/run"
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
# Nanoseconds on a CPU of all the program's threads (the scheduler's account, finer than ticks);
# threads that ended meanwhile are left out, as both programs keep theirs.
cpu_ns() { cat /proc/"$app"/task/*/schedstat 2>/dev/null | awk '{n += $1} END {printf "%d\n", n}'; }
switches() { cat /proc/"$app"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n}'; }
# measure NAME ARGS...: starts the program, waits for start-up and its first frames, then 20 s.
measure() {
    local name=$1
    shift
    (cd "$work" && exec "$@") >/dev/null 2>&1 &
    app=$!
    sleep 8
    kill -0 "$app" 2>/dev/null || { echo "$name: ended before it was measured" >&2; exit 1; }
    local t0 s0 t1 s1 rss
    t0=$(cpu_ns) s0=$(switches)
    sleep 20
    t1=$(cpu_ns) s1=$(switches)
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=
    awk -v n="$name" -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v rss="$rss" 'BEGIN {
        printf "%-20s cpu_ms_per_s %6.2f  wakeups_per_s %6.1f  rss_mb %6.1f\n", n, t / 1e6 / 20, s / 20, rss / 1024 }'
}
measure quillpane "$program" Start.html
[ -n "$peer" ] && measure "plain GTK window" "$peer" --counter
exit 0
