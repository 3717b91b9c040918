#!/usr/bin/env bash
# The README's "Run the demo by hand" block, run as a newcomer pastes it into demo-out/: the
# controller starts, qphost opens the main page once the controller listens (never "Connection
# Failed!"), the controller's changed value and the click's write come through. Only the paths to
# the build and the source tree are this build's.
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

mkdir "$work/demo-out"
cp "$source"/examples/demo/* "$work/demo-out/"
cd "$work/demo-out"
# The block starts the controller as a job and ends it with kill %1; whatever it leaves running
# is stopped here.
out=$(timeout 240 bash -c "$block"$'\nkill $(jobs -p) 2>/dev/null || true' 2>&1) || { echo "$out"; fail "the block failed"; }
echo "$out"
grep -q "Connection Failed" <<<"$out" && fail "qphost met a closed port"
grep "Failed to load" <<<"$out" && fail "a newcomer sees a failure line"
[ "$(grep -c '^state 100, error 0' <<<"$out")" -eq 2 ] || fail "both qphost runs show the page"
codes=$(tr '\n' ' ' <"$work/qphost.codes")
[ "$codes" = "0 0 " ] || fail "qphost's exit codes: $codes(both must be 0)"
grep -q '^Pump=1$' <<<"$out" || fail "the click did not write Pump=1 into the controller"
for picture in view.png click.png; do
  [ -s "$picture" ] || fail "no $picture"
done
echo "the README's hand-run block ran as written"
