#!/usr/bin/env bash
# What the control costs its host with an unchanged page, beside a plain GtkDrawingArea pumped by
# the same 20 ms timer: the demo project's main page in a QPAXCtrl, served live by a simulated
# controller (values read every 200 ms, the page's period) and from a folder. In each round the
# three programs start together, each on an X server of its own, and are measured over the same
# seconds (bench_control_idle: CPU time of the host process, its main and engine threads, and
# their wake-ups), so that a machine whose load changes meets them alike. The figure is the
# control's CPU time beyond the drawing area's, taken round by round.
# Target: under 3 ms/s beyond the drawing area on the live page, no draws.
#   bench/activex/idle_cpu.sh build/bench/activex/bench_control_idle [--rounds N] [--seconds S]
set -euo pipefail
program=$(realpath "${1:?the bench_control_idle program}")
shift
rounds=5 seconds=20
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    *) echo "idle_cpu.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
. "$root/bench/idle_peers.sh"
idle_demo
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" NO_AT_BRIDGE=1

names=(area live folder)
idle_peers "${names[@]}"

results="$work/results"
: > "$results"
for r in $(seq "$rounds"); do
  DISPLAY=${display[area]} "$program" area "$seconds" > "$work/area.out" &
  a=$!
  DISPLAY=${display[live]} XDG_CONFIG_HOME="$work/config.live" "$program" control "$url" "$seconds" > "$work/live.out" &
  l=$!
  (cd "$work/folder" && DISPLAY=${display[folder]} XDG_CONFIG_HOME="$work/config.folder" \
     exec "$program" control "$work/folder/Start.html" "$seconds") > "$work/folder.out" &
  f=$!
  wait "$a" "$l" "$f"
  for n in "${names[@]}"; do
    line=$(cat "$work/$n.out")
    [ -n "$line" ] || { echo "idle_cpu.sh: no figures from $n" >&2; exit 1; }
    echo "round $r $n ${line#* }" | tee -a "$results"
  done
done

# Medians over the rounds; the control's CPU beyond the drawing area's, round by round.
awk '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { for (i = 4; i < NF; i += 2) v[$2, $3, $i] = $(i + 1); rounds[$2] = 1 }
  END {
    nr = 0; for (r in rounds) ++nr
    split("area live folder", order, " ")
    split("cpu_ms_per_s main_ms_per_s engine_ms_per_s wakeups_per_s engine_wakeups_per_s draws_per_s", keys, " ")
    for (k = 1; k <= 3; ++k) {
      n = order[k]
      printf "median of %d rounds: %-6s", nr, n
      for (q = 1; q <= 6; ++q) { m = 0; for (r in rounds) x[++m] = v[r, n, keys[q]]; printf " %s %.2f", keys[q], median(x, m) }
      if (n != "area") {
        m = 0; for (r in rounds) { ++m; x[m] = v[r, n, "cpu_ms_per_s"] - v[r, "area", "cpu_ms_per_s"];
                                   y[m] = v[r, n, "main_ms_per_s"] - v[r, "area", "main_ms_per_s"] }
        printf "  beyond_area_cpu_ms_per_s %.2f (main thread %.2f)", median(x, m), median(y, m)
      }
      printf "\n"
    }
    print "target (live page): beyond_area_cpu_ms_per_s under 3, draws_per_s 0"
  }' "$results"
