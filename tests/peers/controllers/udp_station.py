#!/usr/bin/env python3
"""Stations that answer the UDP discovery query, for tests inside a network namespace.

Binds 0.0.0.0 on --port (5000) and answers every datagram that is a query ("SEARCH R*",
"SEARCH R.VID=0" or "SEARCH R.UID=<24 hex digits>", each with "\\r\\n" and a NUL byte) with the
records of --stations, a JSON list of objects:
  {"tag": "R100" or "R101", "name", "href", "portal", "mac": "001122334455", "uid": 24 hex digits,
   "device", "vendor", "ip": "127.0.0.1" (default: the address the answer goes out from),
   "extra": bytes appended (hex), "twice": answer twice}
A UID query is answered only by that station. Any other datagram is logged as "bad" and not
answered. Prints "ready" when bound; logs each query received to --log.
"""
import argparse
import json
import re
import socket
import struct
import sys

QUERY = re.compile(rb"^SEARCH (R\*|R\.VID=0|R\.UID=([0-9A-F]{24}))\r\n\x00$")


def record(st):
    tag = st.get("tag", "R100").encode()
    ip = socket.inet_aton(st.get("ip", "127.0.0.1"))
    head = tag + struct.pack(">HHHH", 1, st.get("device", 7), st.get("vendor", 0x2A), 0)
    head += ip + bytes(4) + socket.inet_aton("255.0.0.0") + bytes(8)
    head += bytes.fromhex(st.get("mac", "001122334455")) + bytes(10)
    head += st.get("name", "").encode().ljust(20, b"\0")[:20]
    head += st.get("href", "").encode().ljust(80, b"\0")[:80]
    head += bytes.fromhex(st.get("uid", "0102030405060708090A0B0C"))
    if tag == b"R101":
        head += st.get("portal", "").encode().ljust(128, b"\0")[:128]
    return head + bytes.fromhex(st.get("extra", ""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=5000)
    p.add_argument("--stations", required=True)
    p.add_argument("--log", required=True)
    args = p.parse_args()
    stations = json.loads(args.stations)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", args.port))
    print("ready", flush=True)
    while True:
        data, sender = s.recvfrom(2048)
        m = QUERY.match(data)
        with open(args.log, "a") as f:
            f.write(("query " + data.decode("latin-1").encode("unicode_escape").decode()) if m else "bad")
            f.write("\n")
        if not m:
            continue
        uid = m.group(2)
        for st in stations:
            if uid and st.get("uid", "").upper().encode() != uid:
                continue
            for _ in range(2 if st.get("twice") else 1):
                s.sendto(record(st), sender)


if __name__ == "__main__":
    sys.exit(main())
