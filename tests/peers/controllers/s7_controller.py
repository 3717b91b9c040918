#!/usr/bin/env python3
"""A Simatic S7 controller's web server: S7 jobs posted over HTTP and the form login.

  POST /__S7Sys/get/bin/rs/RACK/SLOT/sps7   a read job (24 bytes); the answer is 18 header
      bytes and the bytes read
  POST /__S7Sys/put/bin/rs/RACK/SLOT/sps7   a write job: header, then 0xFF, the transport size,
      the length (bits for sizes 3, 4, 5, else bytes) and the data; stored into the data block
  POST /FormLogin   "Redirection=&Login=U&Password=P": the right pair (--user, --password) is
      answered 302 with the cookie "siemens_ad_session"; a wrong one 200 with "InvalidLogin"
  POST /FormLogin?LOGOUT   "Redirection=&Cookie=C" with the cookie given out (--cookie, else a fixed one)
  GET /awp/...   without the session cookie: a page that refreshes to "/portal/portal.mwsl"
Modes of read jobs (mode=...): "short" 18 header bytes alone, "cut" a body shorter than its
Content-Length, "stop" 500 with a text body, "noise" bytes that are no reply, "tiny" 8 bytes;
"MODE@N" answers only the jobs that read from byte N so (one part of a block fails).
Values are bytes of data blocks: "set=DB1.4&value=00180001" writes hex bytes from byte 4 of
DB 1, "get=DB1.4.2" answers two bytes as hex. Anything else under these paths is answered 400.
"""
import struct
import sys
import urllib.parse

import peer_base

COOKIE = "7f3a9c41e2"


def cookie(server):
    return server.args.cookie or COOKIE


def block(server, db):
    return server.state.setdefault("db", {}).setdefault(db, bytearray(256))


def job_head(body, function):
    if len(body) < 24:
        raise peer_base.Bad("job shorter than 24 bytes")
    proto, kind, zero, ref, plen, dlen, fn, items, item_kind, slen, syntax, ts, count, db, area = \
        struct.unpack(">BBHHHHBBBBBBHHB", body[:21])
    if (proto, kind, zero, plen, fn, items, item_kind, slen, syntax, area) != (0x32, 1, 0, 14, function, 1, 0x12, 0x0A, 0x10, 0x84):
        raise peer_base.Bad("job header")
    bit_address = int.from_bytes(body[21:24], "big")
    return ref, dlen, ts, count, db, bit_address


def protocol(server, method, path, headers, body):
    if path.startswith("/awp/") and method == "GET":
        # The user-defined pages answer after the login only: before it, the portal's redirect.
        if "siemens_ad_session=" + cookie(server) not in headers.get("Cookie", ""):
            server.state["redirects"] = server.state.get("redirects", 0) + 1
            return 200, b"<html><head><meta http-equiv='refresh' content='0; url=/portal/portal.mwsl'></head></html>", \
                "text/html"
        return None
    if path.startswith("/__S7Sys/"):
        parts = path.split("/")
        if method != "POST" or len(parts) != 8 or parts[3:5] != ["bin", "rs"] or parts[7] != "sps7" \
                or headers.get("Content-Type") != "application/x-www-form-urlencoded":
            raise peer_base.Bad("S7 path or content type")
        if parts[2] == "get":
            ref, dlen, ts, count, db, bit_address = job_head(body, 4)
            if dlen != 0 or len(body) != 24 or bit_address % 8:
                raise peer_base.Bad("read job")
            data = block(server, db)
            start = bit_address // 8
            mode, _, at = server.mode.partition("@")
            if at and int(at) != start:
                mode = ""
            if mode == "short":
                return 200, bytes(18), "application/octet-stream"
            if mode == "cut":
                return peer_base.Raw(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     b"Content-Length: 42\r\n\r\n" + bytes(20))
            if mode == "stop":
                return 500, b"CPU in STOP", "text/plain"
            if mode == "noise":
                return peer_base.Raw(b"\x00S7 noise without a line end")
            if mode == "tiny":
                return peer_base.Raw(b"HTTP/1.1")
            return 200, bytes(18) + bytes(data[start:start + count]), "application/octet-stream"
        if parts[2] == "put":
            ref, dlen, ts, count, db, bit_address = job_head(body, 5)
            item = body[24:]
            if len(item) != dlen or len(item) < 4 or item[0] != 0xFF:
                raise peer_base.Bad("write item")
            data = item[4:]
            length = int.from_bytes(item[2:4], "big")
            nbytes = (length + 7) // 8 if item[1] in (3, 4, 5) else length
            if item[1] == 3:
                nbytes = 1
            if nbytes != len(data):
                raise peer_base.Bad("write length %d for %d bytes" % (length, len(data)))
            target = block(server, db)
            if item[1] == 3:
                byte, bit = divmod(bit_address, 8)
                target[byte] = (target[byte] & ~(1 << bit)) | ((data[0] & 1) << bit)
            else:
                start = bit_address // 8
                target[start:start + len(data)] = data
            server.state["last_write"] = body.hex()
            return 200, b"", "application/octet-stream"
        raise peer_base.Bad("S7 verb")
    if path in ("/FormLogin", "/FormLogin?LOGOUT"):
        if method != "POST" or headers.get("Content-Type") != "application/x-www-form-urlencoded":
            raise peer_base.Bad("login form")
        form = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True)
        if path.endswith("LOGOUT"):
            if list(form) != ["Redirection", "Cookie"] or form["Cookie"] != [cookie(server)]:
                raise peer_base.Bad("logout form")
            server.state["logouts"] = server.state.get("logouts", 0) + 1
            return 200, b"logged out"
        if list(form) != ["Redirection", "Login", "Password"]:
            raise peer_base.Bad("login fields")
        if form["Login"] == [server.args.user] and form["Password"] == [server.args.password]:
            return 302, b"", "text/html", [("Set-Cookie", "siemens_ad_session=%s; path=/" % cookie(server)),
                                          ("Location", "/Portal/Portal.mwsl")]
        return 200, b"<html>InvalidLogin</html>", "text/html"
    return None


def control(server, name, value):
    db, _, rest = name.partition(".")
    start, _, count = rest.partition(".")
    data = block(server, int(db[2:]))
    if value is None:
        return data[int(start):int(start) + int(count or 1)].hex()
    raw = bytes.fromhex(value)
    data[int(start):int(start) + len(raw)] = raw
    return "ok"


if __name__ == "__main__":
    peer_base.CONTROL = control
    sys.exit(peer_base.run(protocol, extra_args=["--user", "--password", "--cookie"]))
