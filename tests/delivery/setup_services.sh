#!/usr/bin/env bash
# scripts/setup stops and disables a system service (lighttpd) only when its own run installed the
# package: one the machine had before is its owner's and is left as it was. The package tools,
# the service managers and the init script are stand-ins that note their calls; the init-script
# folder is replaced in a mount namespace of this test's own, so the machine's services are never
# reached.
#   setup_services.sh SOURCE-DIR
set -uo pipefail
source=$(realpath "$1")
if [ "${QP_SETUP_SERVICES_INSIDE:-}" != 1 ]; then
  # Root in a private mount namespace, or the test is skipped (exit 77).
  unshare -m --propagation private true 2>/dev/null || { echo "no mount namespace here"; exit 77; }
  QP_SETUP_SERVICES_INSIDE=1 exec unshare -m --propagation private bash "$0" "$@"
fi
[ -d /run/systemd/system ] && { echo "systemd runs here: the init-script path is not taken"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/init.d"
mount --bind "$work/init.d" /etc/init.d || { echo "cannot replace /etc/init.d"; exit 77; }
note() { printf '#!/bin/sh\necho "%s $*" >>"%s/called"\n%s\n' "$1" "$work" "${2:-exit 0}" >"$3"; chmod +x "$3"; }
note initd "" /etc/init.d/lighttpd
for tool in update-rc.d systemctl chmod; do note "$tool" "exit 0" "$work/bin/$tool"; done
note tee "cat >/dev/null" "$work/bin/tee" # where the machine has no policy-rc.d, setup writes one
# dpkg-query says every package is installed but those in the list of missing ones; apt-get install
# takes a package off that list.
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
for p; do :; done
grep -qx "\$p" "$work/missing" && exit 1
printf 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
[ "\$1" = install ] || exit 0
for p; do grep -vx "\$p" "$work/missing" >"$work/left"; mv "$work/left" "$work/missing"; done
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Every package is installed but $1.
run_setup_without() {
  : >"$work/called"
  echo "$1" >"$work/missing"
  PATH="$work/bin:$PATH" bash "$source/scripts/setup" test >"$work/out" 2>&1 || fail "setup failed: $(cat "$work/out")"
  grep -qx "setup: installing $1" "$work/out" || fail "setup did not install $1 alone: $(cat "$work/out")"
}

run_setup_without x11vnc
grep -E '^(initd|update-rc.d|systemctl)' "$work/called" && fail "lighttpd was there before, and setup touched it"

run_setup_without lighttpd
grep -qx "initd stop" "$work/called" || fail "setup did not stop the lighttpd it installed: $(cat "$work/called")"
grep -qx "update-rc.d lighttpd disable" "$work/called" || fail "setup did not disable the lighttpd it installed"

echo "setup runs checked: 2, failures: $failures"
[ "$failures" -eq 0 ]
