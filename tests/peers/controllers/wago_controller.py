#!/usr/bin/env python3
"""A Wago controller: the CGI value programs with IEC addresses.

  GET /cgi-bin/writeVal.exe?ADDRESS+VALUE   sets the value; "Done."
  GET /cgi-bin/OrderValues.exe?LIST_N+dummy+PERIOD+A1+A2...   keeps the part's addresses; "Done."
  GET /cgi-bin/ReadFile.exe?LIST_N   "A1=value\\n" per address of that part
Addresses are "I", "M" or "Q", a size letter B, W, X or D and a number; a string is a run of
"MD" double words holding four bytes each, least significant first. An order part that asks
for more than 250 value bytes is refused with 400.
"""
import re
import sys
import urllib.parse

import peer_base

ADDRESS = re.compile(r"^[IMQ][BWXD][0-9]+(\.[0-9]+)?$")
SIZE = {"B": 1, "W": 2, "X": 2, "D": 4}


def protocol(server, method, path, headers, body):
    if method != "GET" or not path.startswith("/cgi-bin/"):
        return None
    prog, _, query = path[len("/cgi-bin/"):].partition("?")
    if prog == "GetSrvInfo.exe":
        return 404, b"no capabilities"
    if prog == "writeVal.exe":
        address, plus, value = query.partition("+")
        if not plus or not ADDRESS.match(address):
            raise peer_base.Bad("writeVal wants ADDRESS+VALUE: " + query)
        server.values[address] = urllib.parse.unquote(value)
        server.state.setdefault("writes", []).append(address)
        return 200, b"Done."
    if prog == "OrderValues.exe":
        parts = query.split("+")
        if len(parts) < 4 or parts[1] != "dummy" or not re.match(r"^.+_[0-9]+$", parts[0]) \
                or not parts[2].isdigit() or not all(ADDRESS.match(a) for a in parts[3:]):
            raise peer_base.Bad("order: " + query)
        if sum(SIZE[a[1]] for a in parts[3:]) > 250:
            raise peer_base.Bad("an order part asks for more than 250 bytes")
        server.state.setdefault("orders", {})[parts[0]] = parts[3:]
        return 200, b"Done."
    if prog == "ReadFile.exe":
        addresses = server.state.get("orders", {}).get(query)
        if addresses is None:
            raise peer_base.Bad("no such order: " + query)
        text = "".join("%s=%s\n" % (a, server.values.get(a, "0")) for a in addresses)
        return 200, text.encode("latin-1", "replace")
    raise peer_base.Bad("unknown program " + prog)


if __name__ == "__main__":
    sys.exit(peer_base.run(protocol))
