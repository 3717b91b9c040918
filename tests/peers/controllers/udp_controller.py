#!/usr/bin/env python3
"""A CGI controller whose server offers the UDP value transport.

Over HTTP: GET /cgi-bin/GetSrvInfo.exe answers "CGI=1, V.1.0" and "UDP=1, V.<--udp-version>";
OrderValues.exe keeps each part's addresses ("LIST_N+dummy+PERIOD+A1+..."), writeVal.exe sets a
value ("A+VALUE"); both answer "Done.". Over UDP, on the same port number of 127.0.0.1: a datagram
"readFile?LIST_N" is answered with "A=value\\n" lines of that part, in datagrams of at most 1400
bytes. ReadFile over HTTP is refused (400): the client must take the UDP path. Any datagram of
another form is counted as bad and not answered.
"""
import socket
import sys
import threading
import urllib.parse

import peer_base

PARTS = {}


def protocol(server, method, path, headers, body):
    if not path.startswith("/cgi-bin/"):
        return None
    prog, _, query = path[len("/cgi-bin/"):].partition("?")
    if prog == "GetSrvInfo.exe":
        return 200, ("CGI=1, V.1.0\r\nUDP=1, V.%s\r\n" % server.args.udp_version).encode()
    if prog == "OrderValues.exe":
        if method == "POST":
            query = body.decode("latin-1").rstrip("\n")
        parts = query.split("+")
        if len(parts) < 3 or parts[1] != "dummy":
            raise peer_base.Bad("order " + query)
        PARTS[parts[0]] = [urllib.parse.unquote(a) for a in parts[3:]]
        return 200, b"Done."
    if prog == "writeVal.exe":
        name, plus, value = query.partition("+")
        if not plus:
            raise peer_base.Bad("writeVal " + query)
        server.values[urllib.parse.unquote(name)] = urllib.parse.unquote(value)
        return 200, b"Done."
    raise peer_base.Bad("not over HTTP: " + prog)


def serve_udp(server, sock):
    while True:
        data, sender = sock.recvfrom(2048)
        text = data.decode("latin-1")
        with server.lock:
            names = PARTS.get(text[len("readFile?"):]) if text.startswith("readFile?") else None
            if names is None:
                server.state["bad"] = server.state.get("bad", 0) + 1
                server.values["__bad_datagrams"] = str(server.state["bad"])
                continue
            server.values["__udp_reads"] = str(int(server.values.get("__udp_reads", "0")) + 1)
            reply = "".join("%s=%s\n" % (n, server.values.get(n, "")) for n in names).encode("latin-1", "replace")
        for at in range(0, max(len(reply), 1), 1400):
            sock.sendto(reply[at:at + 1400], sender)


def start(server):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", server.server_address[1]))
    threading.Thread(target=serve_udp, args=(server, sock), daemon=True).start()


if __name__ == "__main__":
    peer_base.ON_START = start
    sys.exit(peer_base.run(protocol, extra_args=["--udp-version"]))
