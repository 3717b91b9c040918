# Sourced by the idle benchmarks of the desktop program and the control: the demo project twice in
# $work, an X server for each program and the simulated controller that serves the live copy.
# Needs root, python, work and the array servers (every server started is added to it).

# The demo in $work/folder (values from init_ppo.ini) and in $work/served (for the controller,
# values from $work/values.txt).
idle_demo() {
  mkdir "$work/folder" "$work/served"
  for d in folder served; do cp "$root"/examples/demo/{Start.html,Main.teq,Details.teq} "$work/$d/"; done
  # The demo's message is longer than its field and would run as a ticker: a short one keeps the
  # page unchanged.
  sed 's/^Message=.*/Message=Burner 2 in service./' "$root/examples/demo/values.txt" > "$work/folder/init_ppo.ini"
  cp "$work/folder/init_ppo.ini" "$work/values.txt"
}

# An X server for each NAME (its display in display[NAME]), then the controller (the start page's
# address in url).
idle_peers() { # NAME...
  declare -gA display
  local n fd
  for n in "$@"; do
    exec {fd}<> "$work/display.$n"
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    servers+=($!)
    for _ in $(seq 100); do [ -s "$work/display.$n" ] && break; sleep 0.05; done
    display[$n]=":$(head -n1 "$work/display.$n")"
  done
  "$python" "$root/tests/peers/controller/controller.py" --root "$work/served" --values "$work/values.txt" \
      --port-file "$work/plc.port" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 200); do [ -s "$work/plc.port" ] && break; sleep 0.05; done
  [ -s "$work/plc.port" ] || { echo "$(basename "$0"): the controller did not start" >&2; exit 1; }
  url="http://127.0.0.1:$(cat "$work/plc.port")/Start.html"
}
