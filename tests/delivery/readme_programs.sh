#!/usr/bin/env bash
# Every program of this tree that a README command runs before the README's Install section is
# one that the step the README puts first, scripts/demo, builds: a newcomer who pastes a recipe
# after that step never meets "command not found" (the Install section builds everything).
#   readme_programs.sh SOURCE-DIR
set -euo pipefail
source=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
failures=0

# The tree's programs: the executables of tools/ and desktop/ (benchmarks aside).
programs=$(grep -rhoP '^\s*add_executable\(\K[A-Za-z0-9_-]+' "$source/tools" "$source/desktop" \
             --include=CMakeLists.txt | grep -v '^bench_' | sort -u)
[ -n "$programs" ] || { echo "FAIL: no programs found under tools/ and desktop/" >&2; exit 1; }
# What scripts/demo builds: the targets of its build line.
built=$(grep -oP 'cmake --build --preset release.*--target\s+\K.*' "$source/scripts/demo" | tr ' ' '\n')
grep -qx qphost <<<"$built" || { echo "FAIL: no build line with qphost in scripts/demo" >&2; exit 1; }

# The README up to its Install section: its sh blocks whole, and the code spans of its text.
before=$(awk '/^## Install/ { exit } { print }' "$source/README.md")
blocks=$(awk '/^```/ { inside = !inside; next } inside { print }' <<<"$before")
spans=$(awk '/^```/ { inside = !inside; next } !inside { print }' <<<"$before" | grep -oP '`[^`]+`' || true)
commands="$blocks"$'\n'"$spans"

# A program is run where its name stands as a command word: alone, or as the last part of a path.
for p in $programs; do
  if grep -qP "(^|[\s\`/(])\Q$p\E(?=[\s\`]|$)" <<<"$commands"; then
    if grep -qx -- "$p" <<<"$built"; then
      echo "$p: run by the README, built by scripts/demo"
    else
      fail "the README runs $p before its Install section, and scripts/demo does not build it"
    fi
  fi
done
[ "$failures" -eq 0 ]
