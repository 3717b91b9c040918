#!/usr/bin/env bash
# The small programs a newcomer meets next to the demo say what they do: mkdemo and the simulated
# controller answer --help with a usage and a word on each option, and qpget says why a request
# to a port nobody listens on failed.
#   tools_help.sh MKDEMO QPGET SOURCE-DIR
set -uo pipefail
mkdemo=$1 qpget=$2 source=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
python=/usr/bin/python3
[ -x "$python" ] || python=python3

help=$("$mkdemo" --help 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "mkdemo --help: exit code $code"
grep -q "^usage: mkdemo OUTDIR" <<<"$help" || fail "mkdemo --help shows no usage: $help"
refusal=$("$mkdemo" --no-such-option 2>&1)
code=$?
[ "$code" -eq 2 ] || fail "mkdemo --no-such-option: exit code $code"
grep -q -- "--help" <<<"$refusal" || fail "mkdemo does not point to --help: $refusal"

help=$("$python" "$source/tests/peers/controller/controller.py" --help 2>&1)
code=$?
[ "$code" -eq 0 ] || fail "controller.py --help: exit code $code"
# argparse puts an option's words on its line, or on the next ones when the option is long.
bare=$(awk '/^  -/ { if (NF < 3) { getline nxt; if (nxt !~ /^                  *[^ -]/) print $1 } }' <<<"$help")
[ -z "$bare" ] || fail "controller.py --help lists options without a word: $bare"
[ "$(grep -c "^  --" <<<"$help")" -ge 12 ] || fail "controller.py --help lists too few options: $help"

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
said=$("$qpget" "http://127.0.0.1:$port/Start.html" 2>&1)
code=$?
[ "$code" -eq 1 ] || fail "qpget on a closed port: exit code $code"
grep -q "connection refused: nothing listens at 127.0.0.1:$port" <<<"$said" || fail "qpget does not say why: $said"

# qpget reads an address as the engine does: a backslash ends the authority, so what follows an '@'
# behind it is no host, and a query or fragment may follow the host at once.
other=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for address in "http://127.0.0.1:$port\\x@127.0.0.1:$other/Start.html" "http://127.0.0.1:$port?a=b@127.0.0.1:$other/" \
               "http://127.0.0.1:$port#a@127.0.0.1:$other/"; do
    said=$("$qpget" "$address" 2>&1)
    grep -q "nothing listens at 127.0.0.1:$port\b" <<<"$said" || fail "qpget $address: not to 127.0.0.1:$port: $said"
done

# A user part of the address gives qpget the credentials a protected page asks for, as -u does.
root=$(mktemp -d)
trap 'kill "${plc:-}" 2>/dev/null; rm -rf "$root"' EXIT
printf '<html>start</html>' >"$root/Start.html"
"$python" "$source/tests/peers/controller/controller.py" --root "$root" --port-file "$root/port" \
    --auth basic:op:pw >/dev/null 2>&1 &
plc=$!
for _ in $(seq 200); do [ -s "$root/port" ] && break; sleep 0.1; done
plcport=$(cat "$root/port")
said=$("$qpget" "http://op:pw@127.0.0.1:$plcport/Start.html" 2>&1)
code=$?
[ "$code" -eq 0 ] && grep -q -- "-- status 200" <<<"$said" || fail "qpget with a user part in the address: exit code $code: $said"
grep -q "pw" <<<"${said//127.0.0.1/}" && fail "qpget shows the password: $said"
said=$("$qpget" -u op:pw "http://op:wrong@127.0.0.1:$plcport/Start.html" 2>&1)
grep -q -- "-- status 200" <<<"$said" || fail "qpget -u does not win over the address's user part: $said"

echo "tools checked: mkdemo, controller.py, qpget; failures: $failures"
[ "$failures" -eq 0 ]
