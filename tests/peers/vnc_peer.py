#!/usr/bin/env python3
"""A scripted remote framebuffer (RFB) server for the VNC client's tests.

Listens on 127.0.0.1 and a free port, prints "PORT <n>" and then one line per event it sees:
  VERSION <12 bytes as text>       the client's version answer
  SECURITY <type>                   the type the client chose (3.7 and later)
  AUTH <32 hex digits>              the client's response to the challenge
  INIT shared=<n>                   ClientInit
  FORMAT bpp=<n> depth=<n> ...      SetPixelFormat
  ENCODINGS <n,...>                 SetEncodings
  UPDATE inc=<n> x=<n> y=<n> w=<n> h=<n>
  KEY down=<n> sym=0x<hex>
  POINTER buttons=<n> x=<n> y=<n>
  CUT <length>
  CLOSED                            the client's connection ended
Options:
  --version 003.008         the version announced
  --security 1[,2,...]      the types offered (3.3: the first is sent as the type)
  --refuse                  VNC authentication fails ("Authentication failure" from 3.8 on)
  --size WxH                framebuffer size
  --name TEXT               server name
  --format bpp,depth,be,tc,rmax,gmax,bmax,rs,gs,bs   the server's own pixel format
  --fill RRGGBB             each full update request is answered with one Raw rectangle of this
                            colour over the requested area (in the client's 32-bit format)
  --messages FILE           a JSON list of hex strings: after the n-th update request the n-th
                            string is sent as it is (then --fill answers again)
  --drop N                  the first N connections are closed after the first update request
  --silent                  no answer to any update request
Stops after 120 s at the latest (the tests kill it sooner).
"""
import argparse
import json
import signal
import socket
import struct
import sys
import time

CHALLENGE = bytes(range(16))


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data


class Session:
    def __init__(self, conn, args, index, messages):
        self.conn = conn
        self.args = args
        self.index = index
        self.messages = messages
        self.bpp = 32
        self.rshift, self.gshift, self.bshift = 16, 8, 0
        self.maxima = (255, 255, 255)
        self.big = 0
        w, h = args.size.split("x")
        self.width, self.height = int(w), int(h)
        self.updates = 0

    def pixel(self, rgb):
        r, g, b = (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255
        rm, gm, bm = self.maxima
        v = (r * rm // 255 << self.rshift) | (g * gm // 255 << self.gshift) | (b * bm // 255 << self.bshift)
        code = {8: "B", 16: "H", 32: "I"}[self.bpp]
        return struct.pack((">" if self.big else "<") + code, v)

    def handshake(self):
        a = self.args
        self.conn.sendall(("RFB %s\n" % a.version).encode())
        answer = recv_exact(self.conn, 12)
        out("VERSION " + answer.decode(errors="replace").strip())
        minor = int(answer[8:11])
        offered = [int(t) for t in a.security.split(",")]
        if minor < 7:
            chosen = offered[0]
            self.conn.sendall(struct.pack(">I", chosen))
        else:
            self.conn.sendall(bytes([len(offered)] + offered))
            chosen = recv_exact(self.conn, 1)[0]
            out("SECURITY %d" % chosen)
        if chosen == 2:
            self.conn.sendall(CHALLENGE)
            response = recv_exact(self.conn, 16)
            out("AUTH " + response.hex())
            if a.refuse:
                self.conn.sendall(struct.pack(">I", 1))
                if minor >= 8:
                    reason = b"Authentication failure"
                    self.conn.sendall(struct.pack(">I", len(reason)) + reason)
                return False
            self.conn.sendall(struct.pack(">I", 0))
        elif minor >= 8:
            self.conn.sendall(struct.pack(">I", 0))
        shared = recv_exact(self.conn, 1)[0]
        out("INIT shared=%d" % shared)
        f = [int(v) for v in a.format.split(",")]
        self.bpp, self.big = f[0], f[2]
        self.rshift, self.gshift, self.bshift = f[7], f[8], f[9]
        self.maxima = (f[4], f[5], f[6])
        name = a.name.encode()
        self.conn.sendall(struct.pack(">HHBBBBHHHBBBxxxI", self.width, self.height, f[0], f[1], f[2], f[3], f[4], f[5],
                                      f[6], f[7], f[8], f[9], len(name)) + name)
        return True

    def answer(self, inc, x, y, w, h):
        self.updates += 1
        if self.args.silent:
            return
        if self.index < self.args.drop:
            raise EOFError
        n = self.updates - 1
        if n < len(self.messages):
            self.conn.sendall(bytes.fromhex(self.messages[n]))
            return
        if self.args.fill and not inc and w > 0 and h > 0:
            px = self.pixel(int(self.args.fill, 16))
            head = struct.pack(">BxHHHHHi", 0, 1, x, y, w, h, 0)
            self.conn.sendall(head + px * (w * h))

    def run(self):
        if not self.handshake():
            return
        while True:
            t = recv_exact(self.conn, 1)[0]
            if t == 0:
                d = recv_exact(self.conn, 19)
                bpp, depth, be, tc, rm, gm, bm, rs, gs, bs = struct.unpack(">BBBBHHHBBB", d[3:16])
                self.bpp, self.big = bpp, be
                self.rshift, self.gshift, self.bshift = rs, gs, bs
                self.maxima = (rm, gm, bm)
                out("FORMAT bpp=%d depth=%d be=%d tc=%d max=%d,%d,%d shift=%d,%d,%d" %
                    (bpp, depth, be, tc, rm, gm, bm, rs, gs, bs))
            elif t == 2:
                d = recv_exact(self.conn, 3)
                count = struct.unpack(">H", d[1:3])[0]
                encs = struct.unpack(">%di" % count, recv_exact(self.conn, 4 * count))
                out("ENCODINGS " + ",".join(str(e) for e in encs))
            elif t == 3:
                inc, x, y, w, h = struct.unpack(">BHHHH", recv_exact(self.conn, 9))
                out("UPDATE inc=%d x=%d y=%d w=%d h=%d" % (inc, x, y, w, h))
                self.answer(inc, x, y, w, h)
            elif t == 4:
                down, _, sym = struct.unpack(">BHI", recv_exact(self.conn, 7))
                out("KEY down=%d sym=0x%X" % (down, sym))
            elif t == 5:
                buttons, x, y = struct.unpack(">BHH", recv_exact(self.conn, 5))
                out("POINTER buttons=%d x=%d y=%d" % (buttons, x, y))
            elif t == 6:
                length = struct.unpack(">xxxI", recv_exact(self.conn, 7))[0]
                recv_exact(self.conn, length)
                out("CUT %d" % length)
            else:
                out("UNKNOWN %d" % t)
                return


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--version", default="003.008")
    p.add_argument("--security", default="1")
    p.add_argument("--refuse", action="store_true")
    p.add_argument("--size", default="64x48")
    p.add_argument("--name", default="scripted")
    p.add_argument("--format", default="32,24,0,1,255,255,255,16,8,0")
    p.add_argument("--fill", default="")
    p.add_argument("--messages", default="")
    p.add_argument("--drop", type=int, default=0)
    p.add_argument("--silent", action="store_true")
    args = p.parse_args()
    messages = json.load(open(args.messages)) if args.messages else []

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(4)
    out("PORT %d" % server.getsockname()[1])

    signal.alarm(120)  # never outlives a stuck test
    index = 0
    deadline = time.time() + 120
    while time.time() < deadline:
        conn, _ = server.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            Session(conn, args, index, messages).run()
        except (EOFError, ConnectionError, OSError):
            pass
        out("CLOSED")
        try:
            conn.close()
        except OSError:
            pass
        index += 1


if __name__ == "__main__":
    main()
