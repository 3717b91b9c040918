#!/usr/bin/env python3
"""A CODESYS V3 web visualisation server (standard library only).

Serves the files of --root (the start page, "<page>.cfg.json", "webvisu_js.cfg.json", the image
pool "<application>.imagepoolcollection.csv" and its pictures) and speaks the WebVisu V3 protocol
on POST /WebVisuV3.bin and POST /Tc3PlcHmiWebService. Prints its port on the first line, then
appends one line per thing the client sent to --log:
  SERVERINFO <text>               the plain-text server-information request
  LOGIN crypto=<n> user=<u> ok=<0|1>
  REGISTER app=<name>             CHECK client=<id>
  POLL | CONTINUE id=<n> | VIEWPORT param=<n> w=<n> h=<n> scale=<hex> | START | NAME <name>
  POINTER down|up|move x=<n> y=<n> | MEASURED <w,h,...> | CHARS <v,...> | EDIT commit=<n> text=<t>
  EVENT id=<n> ...                any other event
  CONNECTION                      a connection was accepted
A request that is not byte for byte the protocol's form is answered 400 and logged "400 <why>".

Options: --big-endian (the server's multi-byte values), --user/--password/--key (a login with
crypto type 2 and a challenge; --key is the 32-character login key the client must share),
--states 1,0 (registration states answered to the checks, the last one repeats), --client-id N,
--tls PEM (HTTPS with that certificate and key), --batch FILE (a paint batch queued at start).

GET /__control?... steers it:
  queue=<file>&parts=<n>   a paint batch (the file's bytes, records in the server's byte order)
                           sent with the next event reply, in n parts over continuation replies
  mode=<m>                 "" normal, "empty" paint headers of 0 bytes, "invalid" error 0xFFFF,
                           "stall" Content-Length 100 with 60 bytes then silence (logged
                           "STALL"), "status500",
                           "status404" (events answered with a body and that status),
                           "chunked" replies chunked, "origlength" replies with
                           "X-Original-Content-Length: -5" before their Content-Length,
                           "silent" closes every protocol connection without a reply,
                           "hang" takes every protocol request (logged as always, then "HELD")
                           and answers none while the mode holds, then closes the connection
  states=1,0               new registration states        clear=1   forgets the queued batches
"""
import argparse
import http.server
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

KEY_ORDER = (2, 0, 3, 1)
KEY_ADDEND = (0x05, 0x0B, 0x03, 0x07)
CHALLENGE = 0x5A3C1E77
SESSION_ID = 0x11223344


class Bad(Exception):
    """The request is not the protocol's wire form."""


def scramble(key, password, challenge):
    work = bytearray(32)
    for g in range(0, 32, 4):
        for i in range(4):
            src = g + KEY_ORDER[i]
            work[g + i] = ((key[src] if src < len(key) else 0) + KEY_ADDEND[i]) & 0xFF
    n = max(32, (len(password) + 1 + 3) // 4 * 4)
    out = bytearray()
    for i in range(min(n, 36)):
        c = challenge & 0xFF if i % 4 == 0 else 0
        p = password[i] if i < len(password) else 0
        b = ((work[i % 32] + c) & 0xFF) ^ p
        if b == 0:
            break
        out.append(b)
    return bytes(out)


def varint(value):
    out = bytearray()
    while True:
        b = value & 0x7F
        value >>= 7
        out.append(b | (0x80 if value else 0))
        if not value:
            return bytes(out)


class Reader:
    def __init__(self, data, big):
        self.d, self.p, self.big = data, 0, big

    def left(self):
        return len(self.d) - self.p

    def take(self, n):
        if self.left() < n:
            raise Bad("read past the end")
        v = self.d[self.p:self.p + n]
        self.p += n
        return v

    def u16(self):
        return struct.unpack(">H" if self.big else "<H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I" if self.big else "<I", self.take(4))[0]

    def var(self):
        v, shift, n = 0, 0, 0
        while True:
            b = self.take(1)[0]
            v |= (b & 0x7F) << shift
            shift += 7
            n += 1
            if not b & 0x80:
                return v, n

    def tag(self, header=4):
        """id and size; the client writes them in exactly `header` bytes."""
        start = self.p
        tid, _ = self.var()
        size, _ = self.var()
        if self.p - start != header:
            raise Bad("tag 0x%x header of %d bytes" % (tid, self.p - start))
        return tid, size


class Writer:
    def __init__(self, big):
        self.b, self.big = bytearray(), big

    def u16(self, v):
        self.b += struct.pack(">H" if self.big else "<H", v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack(">I" if self.big else "<I", v & 0xFFFFFFFF)

    def tag(self, tid, content):
        self.b += varint(tid) + varint(len(content)) + content


class State:
    def __init__(self, args):
        self.lock = threading.RLock()
        self.args = args
        self.big = args.big_endian
        self.states = [int(s) for s in args.states.split(",") if s.strip()] or [0]
        self.batches = []  # [data, parts, sent-parts]
        self.continuing = None
        self.mode = ""
        self.client_id = args.client_id
        self.checks = 0

    def note(self, text):
        with self.lock:
            with open(self.args.log, "a", encoding="utf-8") as f:
                f.write(text + "\n")


def header(w_big, group, service, size):
    w = Writer(w_big)
    w.u16(0xCD55)
    w.u16(16)
    w.u16(group)
    w.u16(service)
    w.u32(SESSION_ID)
    w.u32(size)
    w.u16(0)
    w.u16(0)
    return w.b


def reply(state, group, service, content):
    return bytes(header(state.big, group, service, len(content)) + content)


def paint_part(state):
    """Sub-tags of paint data for an event reply, or b"" with nothing queued."""
    w = Writer(state.big)
    if state.continuing is None:
        if not state.batches:
            if state.mode == "empty":
                h = Writer(state.big)
                for v in (0, 0, 0, 0):
                    h.u32(v)
                w.tag(2, bytes(h.b))
            return bytes(w.b)
        data, parts = state.batches.pop(0)
        size = (len(data) + parts - 1) // parts if parts > 1 else len(data)
        chunks = [data[i:i + size] for i in range(0, len(data), size)] or [b""]
        state.continuing = [chunks, 0, 0x7700 + len(state.batches)]
        h = Writer(state.big)
        for v in (len(data) // 8, 0, len(data), state.continuing[2]):
            h.u32(v)
        w.tag(2, bytes(h.b))
    chunks, index, _ = state.continuing
    w.tag(3, chunks[index])
    state.continuing[1] += 1
    if state.continuing[1] == len(chunks):
        w.tag(4, b"")
        state.continuing = None
    return bytes(w.b)


def event_reply(state):
    w = Writer(state.big)
    code = Writer(state.big)
    code.u32(0xFFFF if state.mode == "invalid" else 0)
    inner = varint(1) + varint(4) + bytes(code.b) + paint_part(state)
    w.tag(0x84, inner + b"\x00")
    return reply(state, 4, 4, bytes(w.b))


def server_info(state, body):
    text = body[4:].decode("latin-1")
    if body[:4] != b"\x01\x00\x00\x00" or not text.startswith("|") or text.count("|") != 4:
        raise Bad("server information request " + repr(body[:40]))
    state.note("SERVERINFO " + text)
    return ("0|%d|50000|false" % (1 if state.big else 0)).encode()


def login(state, r, size):
    tid, n = r.tag()
    if tid != 0x22 or n != 4:
        raise Bad("login without crypto tag")
    crypto = r.u32()
    user, ok = "", False
    if crypto:
        tid, n = r.tag()
        if tid != 0x23 or n != 4 or r.u32() != CHALLENGE:
            raise Bad("login without the challenge")
        tid, n81 = r.tag()
        start = r.p
        tid10, nu = r.tag(2)
        if tid != 0x81 or tid10 != 0x10:
            raise Bad("login data tags")
        user = r.take(nu).rstrip(b"\x00").decode("latin-1")
        tid11, ns = r.tag()
        if tid11 != 0x11 or r.p - start + ns != n81:
            raise Bad("password tag")
        scrambled = r.take(ns)
        want = scramble(state.args.key.encode("latin-1"), state.args.password.encode("latin-1"), CHALLENGE)
        ok = user == state.args.user and scrambled == want
        if size != len(user) + ns + 27:
            raise Bad("login content size %d" % size)
    else:
        tid, n = r.tag()
        if tid != 0x81 or n != 4 or r.take(4) != b"\x10\x02\x00\x00":
            raise Bad("empty user tag")
        ok = not state.args.user
    state.note("LOGIN crypto=%d user=%s ok=%d" % (crypto, user, 1 if ok else 0))
    w = Writer(state.big)
    if state.args.user:
        c = Writer(state.big)
        c.u32(2)
        w.tag(0x22, bytes(c.b))
        c = Writer(state.big)
        c.u32(CHALLENGE)
        w.tag(0x23, bytes(c.b))
    result = Writer(state.big)
    result.u16(0 if ok else 1)
    inner = varint(0x20) + varint(2) + bytes(result.b)
    if ok:
        sid = Writer(state.big)
        sid.u32(SESSION_ID)
        inner += varint(0x21) + varint(4) + bytes(sid.b)
    w.tag(0x82, inner)
    return reply(state, 1, 2, bytes(w.b))


def register(state, r, size):
    tid, n = r.tag()
    if tid != 1 or n != size - 4 or n % 4:
        raise Bad("register tag")
    text = r.take(n - 4)
    if r.u32() != 0x80000:
        raise Bad("register flags")
    app = text.split(b"\x00")[0].decode("latin-1")
    state.note("REGISTER app=" + app)
    w = Writer(state.big)
    c = Writer(state.big)
    c.u32(state.client_id)
    w.tag(1, bytes(c.b))
    return reply(state, 4, 1, bytes(w.b))


def check(state, r):
    tid, n = r.tag()
    if tid != 1 or n != 4:
        raise Bad("check tag")
    client = r.u32()
    state.note("CHECK client=%d" % client)
    value = state.states[min(state.checks, len(state.states) - 1)]
    state.checks += 1
    w = Writer(state.big)
    c = Writer(state.big)
    c.u32(value)
    w.tag(3, bytes(c.b))
    return reply(state, 4, 3, bytes(w.b))


def event(state, r, size):
    tid, n = r.tag()
    if tid != 0x84 or n != size - 4:
        raise Bad("event tag 0x%x size %d of %d" % (tid, n, size))
    end = r.p + n
    tid, m = r.tag()
    if tid == 4:
        if m != 4 or n != 8:
            raise Bad("continuation")
        state.note("CONTINUE id=%d" % r.u32())
        return event_reply(state)
    if tid != 1 or m != 16:
        raise Bad("event record")
    eid, p1, p2, client = r.u32(), r.u32(), r.u32(), r.u32()
    data = b""
    if r.p < end:
        tid, m = r.tag()
        if tid != 2:
            raise Bad("event data tag")
        data = r.take(m)
        while r.p % 4:
            if r.take(1) != b"\x00":
                raise Bad("padding")
        if n != 20 + 4 + (m + 3) // 4 * 4:
            raise Bad("event content size %d" % n)
    elif n != 20:
        raise Bad("event content size %d without data" % n)
    if r.p != end:
        raise Bad("bytes after the event")
    if client != state.client_id:
        raise Bad("client id %d" % client)
    kinds = {2: "down", 16: "up", 4: "move"}
    big = ">" if state.big else "<"
    if eid == 1:
        state.note("POLL")
    elif eid in kinds:
        state.note("POINTER %s x=%d y=%d" % (kinds[eid], p1 >> 16, p1 & 0xFFFF))
    elif eid == 516:
        _, w, h = struct.unpack("<IHH", data[:8])
        state.note("VIEWPORT param=%d w=%d h=%d scale=%s" % (p1, w, h, data[8:12].hex()))
    elif eid == 0x100000:
        kind = struct.unpack("<I", data[:4])[0]
        if kind == 0x30000 and struct.unpack("<I", data[4:8])[0] == 3:
            state.note("START")
        elif kind == 1:
            state.note("NAME " + data[4:].split(b"\x00")[0].decode("latin-1"))
        else:
            raise Bad("start or name data")
    elif eid in (518, 519):
        values = struct.unpack(big + "%dH" % (len(data) // 2), data[:len(data) // 2 * 2])
        state.note(("MEASURED " if eid == 518 else "CHARS ") + ",".join(str(v) for v in values))
    elif eid == 512:
        text = data.split(b"\x00")[0].decode("latin-1")
        state.note("EDIT commit=%d text=%s" % (p1, text))
    else:
        state.note("EVENT id=%d p1=%d data=%s" % (eid, p1, data.hex()))
    return event_reply(state)


def is_event(state, body):
    """The request is an event (service 4/4): a poll, pointer or edit text."""
    if body[:1] != b"\x02" or len(body) < 12:
        return False
    return struct.unpack(">HH" if state.big else "<HH", body[8:12]) == (4, 4)


def protocol(state, body):
    if body[:1] == b"\x01":
        return server_info(state, body)
    if body[:4] != b"\x02\x00\x00\x00" or len(body) < 24:
        raise Bad("prefix " + body[:4].hex())
    r = Reader(body[4:], state.big)
    if r.u16() != 0xCD55 or r.u16() != 16:
        raise Bad("service header")
    group, service = r.u16(), r.u16()
    session = r.u32()
    size = r.u32()
    r.u16()
    r.u16()
    if size != r.left():
        raise Bad("content size %d for %d bytes" % (size, r.left()))
    if (group, service) == (1, 2):
        if session != 0xABCD:
            raise Bad("login session id %x" % session)
        return login(state, r, size)
    if session != SESSION_ID:
        raise Bad("session id %x" % session)
    if (group, service) == (4, 1):
        return register(state, r, size)
    if (group, service) == (4, 3):
        return check(state, r)
    if (group, service) == (4, 4):
        return event(state, r, size)
    raise Bad("service %d/%d" % (group, service))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # The head and the body go out in two writes: without this the body would wait for the
        # client's delayed acknowledgement of the head.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.server.state.note("CONNECTION")

    def send(self, status, body, ctype="application/octet-stream"):
        state = self.server.state
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if state.mode == "chunked" and status == 200:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(body), 7):
                part = body[i:i + 7]
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        if state.mode == "origlength":
            self.send_header("X-Original-Content-Length", "-5")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        state = self.server.state
        path, _, query = self.path.partition("?")
        if path == "/__control":
            q = urllib.parse.parse_qs(query, keep_blank_values=True)
            with state.lock:
                if "queue" in q:
                    with open(q["queue"][0], "rb") as f:
                        state.batches.append((f.read(), int(q.get("parts", ["1"])[0])))
                if "mode" in q:
                    state.mode = q["mode"][0]
                if "states" in q:
                    state.states = [int(s) for s in q["states"][0].split(",")]
                    state.checks = 0
                if "clear" in q:
                    state.batches = []
                    state.continuing = None
                pending = len(state.batches) + (1 if state.continuing else 0)
            self.send(200, str(pending).encode(), "text/plain")
            return
        state.note("GET " + path)
        local = os.path.join(state.args.root, urllib.parse.unquote(path).lstrip("/"))
        if os.path.isfile(local):
            with open(local, "rb") as f:
                self.send(200, f.read(), "text/html" if local.endswith((".htm", ".html")) else "application/octet-stream")
        else:
            self.send(404, b"no such file", "text/plain")

    def do_POST(self):
        state = self.server.state
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path not in ("/WebVisuV3.bin", "/Tc3PlcHmiWebService"):
            state.note("400 path " + self.path)
            self.send(400, b"bad path", "text/plain")
            return
        if self.headers.get("Content-Type") != "application/octet-stream":
            state.note("400 content type")
            self.send(400, b"bad type", "text/plain")
            return
        mode = state.mode
        if mode == "silent":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        try:
            with state.lock:
                answer = protocol(state, body)
        except Bad as e:
            state.note("400 " + str(e))
            self.send(400, ("bad request: " + str(e)).encode(), "text/plain")
            return
        if mode == "hang":
            state.note("HELD")
            while state.mode == "hang":
                time.sleep(0.05)
            self.close_connection = True
            return
        if mode == "stall" and body[:1] == b"\x02":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(answer[:60].ljust(60, b"\x00"))
            self.wfile.flush()
            state.note("STALL")
            time.sleep(12)
            self.close_connection = True
            return
        if mode in ("status500", "status404") and is_event(state, body):
            self.send(int(mode[6:]), answer, "application/octet-stream")
            return
        self.send(200, answer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--values", default="")
    parser.add_argument("--big-endian", action="store_true")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--states", default="0")
    parser.add_argument("--client-id", type=int, default=4660)
    parser.add_argument("--tls", default="", help="certificate and key (one PEM): serve HTTPS")
    parser.add_argument("--batch", action="append", default=[], help="a paint batch queued at start")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.state = State(args)
    for path in args.batch:
        with open(path, "rb") as f:
            server.state.batches.append((f.read(), 1))
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
