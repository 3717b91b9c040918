#!/usr/bin/env python3
"""A T-Box controller: its values as one value file, written one at a time.

  GET /PPOValues.txt   every value as a "NAME=VALUE" line (the value percent-encoded), after a
                       "#" comment line; the start page names this file ("TBOXPPOFileName")
  GET /TBoxWriteReturn.html?ADDRESS=VALUE&%24=   sets the value of the write address ADDRESS
                       (VALUE percent-encoded, one "=" before the "&%24=" tail); a small page
A query of another form is answered 400. A name is letters, digits, '_' and '.'.
"""
import re
import sys
import urllib.parse

import peer_base

VALUE_FILE = "/PPOValues.txt"
NAME = re.compile(r"^[A-Za-z0-9_.]+$")
WRITE = re.compile(r"^([^=&]+)=([^=&]*)&%24=$")


def protocol(server, method, path, headers, body):
    if method != "GET":
        return None
    page, _, query = path.partition("?")
    if page == VALUE_FILE:
        lines = ["# T-Box values"]
        lines += ["%s=%s" % (n, urllib.parse.quote(v, safe="")) for n, v in sorted(server.values.items())]
        return 200, ("\r\n".join(lines) + "\r\n").encode("utf-8")
    if page == "/TBoxWriteReturn.html":
        m = WRITE.match(query)
        if not m or not NAME.match(m.group(1)):
            raise peer_base.Bad("write wants ADDRESS=VALUE&%24=: " + query)
        server.values[m.group(1)] = urllib.parse.unquote(m.group(2))
        server.state.setdefault("writes", []).append(m.group(1))
        return 200, b"<html><body>OK</body></html>", "text/html"
    return None


if __name__ == "__main__":
    sys.exit(peer_base.run(protocol))
