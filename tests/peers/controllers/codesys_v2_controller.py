#!/usr/bin/env python3
"""A CODESYS V2 controller with its web visualisation (WebVisu V2).

  GET  any file of --root: the start page, "visu_ini.xml", page XML files, text lists, language
       files, bitmaps. "<name>_<ext>.zip" is answered with a zip of "<name>.<ext>" made on the
       fly when no such zip lies in the root (the project's zipped form); a real file wins.
  POST <base>/webvisu.htm (Content-Type text/plain): the value protocol, '|'-separated:
    |0|N|  then N records "i|a|b|c|d|"            read (plain)  -> |v0|v1|...|
    |b|id|0|period||N| then the records            read (client-id protocol) -> |id|v0|...|
    |1|N|  then N records "i|a|b|c|d|value|"      write (plain)
    |c|id||N| then the records                     write (client-id protocol)
    |5|user|password|                              login -> |true|id|level|page| or |false|
    |2|                                            directory listing -> |file|file|...|
    |3|file|var:=value;\n...                       save a watch list
    |d|access|id|                                  write access
  Values are kept by their address "a,b,c,d". A '|' inside a value travels doubled in requests and
  as the bytes A7 A7 52 53 A7 A7 in replies. A record whose index is not the next one, a count
  that does not match, or any other text is answered 400.
Controls (GET /__control?...): set=ADDRESS&value=V, get=ADDRESS; get=writes (every write as
"address=value" lines), get=requests (the number of protocol posts), get=batches (the variable
counts of the read requests, comma-separated), get=readtimes (the monotonic clock's seconds of every
read answered, one a line); set=user:NAME&value=PASSWORD,ID,LEVEL,PAGE a login;
set=dir&value=a,b a directory; mode=...: "limit=N" refuses reads of more than N variables,
"clientid=N" answers in the client-id protocol with client id N, "write204" answers writes 204,
"write500" answers them 500 and "dropwrite" closes the connection without an answer (both after
the write took effect),
"long" puts a 400-character field first in read replies, "garbage" answers reads with text that
is not the protocol's, "flap=ADDRESS" answers that variable 1 and 0 by turns, read by read.
--basic USER:PASSWORD puts every request behind Basic authentication (401 without that login;
get=refused counts those).
"""
import base64
import io
import os
import sys
import time
import urllib.parse
import zipfile

import peer_base

BAR = b"\xa7\xa7RS\xa7\xa7".decode("latin-1")


class Cursor:
    """Reads the fields of a request body (latin-1 text)."""

    def __init__(self, text):
        if not text.startswith("|"):
            raise peer_base.Bad("request does not begin with '|'")
        self.text = text
        self.pos = 1

    def field(self):
        end = self.text.find("|", self.pos)
        if end < 0:
            raise peer_base.Bad("field without '|'")
        value = self.text[self.pos:end]
        self.pos = end + 1
        return value

    def number(self):
        f = self.field()
        if not f.lstrip("-").isdigit():
            raise peer_base.Bad("not a number: %r" % f)
        return int(f)

    def value(self):
        """A value: '||' stands for '|', a single '|' ends it."""
        out = []
        while True:
            if self.pos >= len(self.text):
                raise peer_base.Bad("value without '|'")
            c = self.text[self.pos]
            if c == "|":
                if self.text.startswith("||", self.pos):
                    out.append("|")
                    self.pos += 2
                    continue
                self.pos += 1
                return "".join(out)
            out.append(c)
            self.pos += 1

    def end(self):
        if self.pos != len(self.text):
            raise peer_base.Bad("text after the request: %r" % self.text[self.pos:])


def records(cur, count, with_value):
    out = []
    for i in range(count):
        if cur.number() != i:
            raise peer_base.Bad("record index out of order")
        address = ",".join(str(cur.number()) for _ in range(4))
        out.append((address, cur.value() if with_value else None))
    return out


def reply_field(value):
    return value.replace("|", BAR)


def read_reply(server, cur, count, client_id):
    items = records(cur, count, False)
    cur.end()
    server.state.setdefault("batches", []).append(str(count))
    mode = server.mode
    if mode.startswith("limit=") and count > int(mode[6:]):
        return 200, "|???|???|???|".encode("latin-1")
    if mode == "garbage":
        return 200, b"<html>busy</html>"
    server.state.setdefault("readtimes", []).append("%.3f" % time.monotonic())
    values = dict(server.values)
    if mode.startswith("flap="):
        # The variable answers 1 and 0 by turns, read by read.
        turn = server.state["flaps"] = server.state.get("flaps", 0) + 1
        values[mode[5:]] = str(turn % 2)
    fields = [reply_field(values.get(a, "")) for a, _ in items]
    if mode == "long":
        fields[0:1] = ["x" * 400]
    head = "|%d" % client_id if client_id is not None else ""
    return 200, (head + "|" + "".join(f + "|" for f in fields)).encode("latin-1")


def write(server, cur, count):
    items = records(cur, count, True)
    cur.end()
    for address, value in items:
        server.values[address] = value
        server.state.setdefault("writes", []).append("%s=%s" % (address, value))
    if server.mode == "write204":
        return 204, b""
    if server.mode == "write500":
        return 500, b"busy"
    if server.mode == "dropwrite":
        return peer_base.Raw(b"")
    return 200, b"|"


def login(server, cur):
    user = cur.value()
    password = cur.value()
    cur.end()
    entry = server.values.get("user:" + user, "")
    parts = entry.split(",")
    if len(parts) == 4 and parts[0] == password:
        return 200, ("|true|%s|%s|%s|" % tuple(parts[1:])).encode("latin-1")
    return 200, b"|false|"


def protocol(server, method, path, headers, body):
    if server.args.basic:
        # Behind Basic authentication: every request, pages and values, carries the login.
        expected = "Basic " + base64.b64encode(server.args.basic.encode("utf-8")).decode("ascii")
        if headers.get("Authorization") != expected:
            server.state["refused"] = server.state.get("refused", 0) + 1
            return 401, b"authentication required", "text/html", [("WWW-Authenticate", 'Basic realm="plc"')]
    if method == "GET":
        local = os.path.join(server.args.root, urllib.parse.unquote(path.split("?")[0]).lstrip("/"))
        if not os.path.isfile(local) and local.endswith(".zip"):
            stem = local[:-4]
            cut = stem.rfind("_")
            plain = stem[:cut] + "." + stem[cut + 1:] if cut > 0 else ""
            if plain and os.path.isfile(plain):
                data = io.BytesIO()
                with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
                    z.write(plain, os.path.basename(plain))
                return 200, data.getvalue(), "application/zip"
        return None
    if not path.endswith("/webvisu.htm"):
        return None
    if headers.get("Content-Type") != "text/plain":
        raise peer_base.Bad("content type")
    text = body.decode("latin-1")
    server.state["requests"] = server.state.get("requests", 0) + 1
    cur = Cursor(text)
    kind = cur.field()
    client_id = None
    if server.mode.startswith("clientid="):
        client_id = int(server.mode[9:])
    if kind == "0":
        return read_reply(server, cur, cur.number(), client_id)
    if kind == "b":
        cur.number()  # the client's id
        if cur.number() != 0:
            raise peer_base.Bad("read head")
        cur.number()  # the period
        if cur.field() != "":
            raise peer_base.Bad("read head")
        return read_reply(server, cur, cur.number(), client_id if client_id is not None else 1)
    if kind == "1":
        return write(server, cur, cur.number())
    if kind == "c":
        cur.number()
        if cur.field() != "":
            raise peer_base.Bad("write head")
        return write(server, cur, cur.number())
    if kind == "5":
        return login(server, cur)
    if kind == "2":
        cur.end()
        names = [n for n in server.values.get("dir", "").split(",") if n]
        return 200, ("|" + "".join(n + "|" for n in names)).encode("latin-1")
    if kind == "3":
        name = cur.value()
        server.state.setdefault("watch", []).append(name + ":" + text[cur.pos:])
        return 200, b"|"
    if kind == "d":
        access = cur.value()
        who = cur.number()
        cur.end()
        server.state.setdefault("access", []).append("%s/%d" % (access, who))
        return 200, b"|"
    raise peer_base.Bad("unknown request kind %r" % kind)


def control(server, name, value):
    if value is None:
        if name in ("writes", "batches", "watch", "access", "readtimes"):
            return "\n".join(server.state.get(name, []))
        if name in ("requests", "refused"):
            return str(server.state.get(name, 0))
        return server.values.get(name, "")
    server.values[name] = value
    return "ok"


peer_base.CONTROL = control

if __name__ == "__main__":
    sys.exit(peer_base.run(protocol, extra_args=["--basic"]))
