#!/usr/bin/env bash
# The demo project's pages and picture in examples/demo are what tools/mkdemo writes today: the
# tests and the hand-run recipes read the checked-in copies, scripts/demo writes them afresh.
#   demo_pages_current.sh MKDEMO SOURCE-DIR
set -euo pipefail
mkdemo=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mkdemo" "$work" >/dev/null
status=0
for f in "$work"/*; do
  name=$(basename "$f")
  if ! cmp -s "$f" "$source/examples/demo/$name"; then
    echo "FAIL: examples/demo/$name is not what mkdemo writes: run mkdemo examples/demo" >&2
    status=1
  fi
done
echo "demo files compared: $(ls "$work" | wc -l)"
exit "$status"
