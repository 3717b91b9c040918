#!/usr/bin/env bash
# Idle cost of the desktop program with an unchanged page, beside a plain GTK 3 window with the
# same bars redrawing a number once a second. The demo project (its message shortened, so that
# nothing on the page moves) is shown twice: served live by a simulated controller (values read
# every 200 ms, the page's period) and from a folder (values from init_ppo.ini). In each round
# every program starts anew on an X server of its own, and all are measured over the same
# seconds once their page is shown, so that a machine whose load changes meets them alike:
# CPU time per second of all threads (the scheduler's nanoseconds), wake-ups per second (the
# times a thread slept and was woken: voluntary context switches; preemptions by other programs
# are counted apart, they come with the machine's load) and resident memory.
# Targets, on the live page: CPU at most twice the plain window's (the median of the rounds'
# ratios), at most 10 wake-ups a second.
#   bench/desktop/idle_cpu.sh QUILLPANE PLAIN_WINDOW [--rounds N] [--seconds S] [--beside QUILLPANE2]
# --beside measures a second build of the program on the live page in the same rounds.
set -euo pipefail
program=$(realpath -e "${1:?the quillpane program}")
peer=$(realpath -e "${2:?the bench_plain_window program}")
shift 2
rounds=5 seconds=20 beside=
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --beside) beside=$(realpath -e "$2"); shift 2 ;;
    *) echo "idle_cpu.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d)
pids=() servers=()
cleanup() {
  for p in "${pids[@]}" "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$root/bench/idle_peers.sh"
idle_demo
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS=detect_leaks=0
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
mkdir -m 700 "$work/run"

# One X server for each program.
names=(live folder plain)
[ -n "$beside" ] && names+=(beside)
idle_peers "${names[@]}"

# Per process: nanoseconds on a CPU, voluntary and involuntary switches of all its threads.
sample() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{n += $1} END {printf "%d ", n}'
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '/^voluntary_ctxt_switches/ {v += $2} /^nonvoluntary_ctxt_switches/ {i += $2} END {print v, i}'
}
start() { # NAME FOLDER PROGRAM ARGS...
  local name=$1 folder=$2
  shift 2
  (cd "$folder" && DISPLAY=${display[$name]} XDG_CONFIG_HOME="$work/config.$name" exec "$@") >/dev/null 2>&1 &
  pid[$name]=$!
  pids+=($!)
}
declare -A pid t0 t1
results="$work/results"
: > "$results"
for r in $(seq "$rounds"); do
  start live "$work" "$program" "$url"
  start folder "$work/folder" "$program" Start.html
  start plain "$work" "$peer" --counter
  [ -n "$beside" ] && start beside "$work" "$beside" "$url"
  sleep 8 # start-up and the first frames
  for n in "${names[@]}"; do
    kill -0 "${pid[$n]}" 2>/dev/null || { echo "idle_cpu.sh: $n ended before it was measured" >&2; exit 1; }
    t0[$n]=$(sample "${pid[$n]}")
  done
  sleep "$seconds"
  for n in "${names[@]}"; do
    t1[$n]="$(sample "${pid[$n]}") $(awk '/VmRSS/ {print $2}' "/proc/${pid[$n]}/status")"
  done
  for n in "${names[@]}"; do
    kill "${pid[$n]}" 2>/dev/null || true
    wait "${pid[$n]}" 2>/dev/null || true
  done
  pids=()
  for n in "${names[@]}"; do
    echo "$r $n ${t0[$n]} ${t1[$n]}" >> "$results"
  done
  awk -v r="$r" -v s="$seconds" '$1 == r {
      printf "round %d %-7s cpu_ms_per_s %6.2f  wakeups_per_s %5.1f  preempted_per_s %5.1f  rss_mb %6.1f\n",
             r, $2, ($6 - $3) / 1e6 / s, ($7 - $4) / s, ($8 - $5) / s, $9 / 1024 }' "$results"
done

# Medians over the rounds, and the ratios to the plain window taken round by round.
awk -v s="$seconds" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { cpu[$1, $2] = ($6 - $3) / 1e6 / s; wake[$1, $2] = ($7 - $4) / s; rss[$1, $2] = $9 / 1024
    names[$2] = 1; rounds[$1] = 1 }
  END {
    nr = 0; for (r in rounds) ++nr
    split("live folder beside plain", order, " ")
    for (k = 1; k <= 4; ++k) {
      n = order[k]; if (!(n in names)) continue
      m = 0; for (r in rounds) { ++m; c[m] = cpu[r, n]; w[m] = wake[r, n]; q[m] = rss[r, n]; x[m] = cpu[r, n] / cpu[r, "plain"] }
      printf "median of %d rounds: %-7s cpu_ms_per_s %6.2f  wakeups_per_s %5.1f  rss_mb %6.1f", nr, n, median(c, m), median(w, m), median(q, m)
      if (n != "plain") printf "  cpu_ratio_to_plain %.2f", median(x, m)
      printf "\n"
    }
    print "targets (live page): cpu_ratio_to_plain at most 2, wakeups_per_s at most 10"
  }' "$results"
