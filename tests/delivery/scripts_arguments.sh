#!/usr/bin/env bash
# Every script of scripts/ answers --help with its text and exit code 0, and refuses an unknown
# argument with exit code 2, and neither starts anything: the programs they would run first are
# stand-ins here that note their call.
#   scripts_arguments.sh SOURCE-DIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in cmake ctest apt-get dpkg-query sudo setarch curl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for script in "$source"/scripts/*; do
  name=$(basename "$script")
  help=$(PATH="$work/bin:$PATH" "$script" --help 2>&1)
  code=$?
  [ "$code" -eq 0 ] || fail "$name --help: exit code $code"
  grep -q "scripts/$name\|Usage: scripts/$name" <<<"$help" || fail "$name --help does not show how to call it: $help"
  refusal=$(PATH="$work/bin:$PATH" "$script" --no-such-option 2>&1 >/dev/null)
  code=$?
  [ "$code" -eq 2 ] || fail "$name --no-such-option: exit code $code"
  grep -q -- "--no-such-option\|--help" <<<"$refusal" || fail "$name does not name what it refused: $refusal"
  if [ -s "$work/called" ]; then
    fail "$name started $(head -n1 "$work/called")"
    : >"$work/called"
  fi
done
echo "scripts checked: $(ls "$source"/scripts | wc -l), failures: $failures"
[ "$failures" -eq 0 ]
