#!/usr/bin/env python3
"""Hostile peers for the client's bounds: servers that answer without end, never, or in circles.

Listens on 127.0.0.1 and a free port, prints the port on the first line of standard output, and
appends one line per connection ("conn") and per request line read ("req <line>") to --log.
--mode picks the behaviour; each connection is served on a thread of its own:

  silent       reads the request, never answers
  drop         reads the request and closes the connection without an answer
  trailers     a chunked reply whose trailer lines never end
  extensions   a chunked reply whose size line's extension never ends
  blanklines   a chunked reply followed by blank lines without end where the next size line belongs
  continues    "100 Continue" heads without end
  trickle      a reply of 10 MB announced, its body one byte every 50 ms
  headers      a reply whose header lines never end
  headdrip     a reply whose header lines never end, one every 100 ms
  redirect     every request answered with a 302 back to the same path
  cookies      as redirect, each reply setting 100 cookies of new names; logs "cookie <header>"
  vnc-slow     an RFB server that sends its version one byte a second
  vnc-bad      an RFB server that answers with bytes that are no version, then closes

Standard library only; stops after 300 s at the latest (the tests kill it sooner).
"""
import argparse
import signal
import socket
import sys
import threading
import time

lock = threading.Lock()


def log(path, line):
    with lock:
        with open(path, "a", encoding="latin-1") as f:
            f.write(line + "\n")


def read_head(sock):
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data:
        part = sock.recv(65536)
        if not part:
            return None
        data += part
    return data


def forever(sock, piece, every_s):
    while True:
        sock.sendall(piece)
        if every_s:
            time.sleep(every_s)


def serve_http(sock, mode, logpath):
    while True:
        head = read_head(sock)
        if head is None:
            return
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        log(logpath, "req " + line)
        path = line.split(" ")[1] if line.count(" ") >= 2 else "/"
        if mode == "silent":
            while sock.recv(65536):
                pass
            return
        if mode == "drop":
            return
        if mode == "cookies":
            sent = head.split(b"\r\n")
            cookie = [h[7:].strip().decode("latin-1") for h in sent if h.lower().startswith(b"cookie:")]
            log(logpath, "cookie " + (cookie[0] if cookie else ""))
            with lock:
                first = serve_http.cookies
                serve_http.cookies += 100
            lines = "".join("Set-Cookie: c%d=%s\r\n" % (n, "v" * 40) for n in range(first, first + 100))
            sock.sendall(("HTTP/1.1 302 Found\r\nLocation: %s\r\n%sContent-Length: 0\r\n\r\n"
                          % (path, lines)).encode())
            continue
        if mode == "redirect":
            sock.sendall(("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % path).encode())
            continue
        chunked = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
        if mode == "trailers":
            sock.sendall(chunked + b"5\r\nhello\r\n0\r\n")
            forever(sock, b"X-Trailer: " + b"t" * 1000 + b"\r\n", 0.001)
        if mode == "extensions":
            sock.sendall(chunked + b"5;name=")
            forever(sock, b"e" * 1024, 0.001)
        if mode == "blanklines":
            sock.sendall(chunked + b"5\r\nhello\r\n")
            forever(sock, b"\r\n" * 512, 0.001)
        if mode == "continues":
            forever(sock, b"HTTP/1.1 100 Continue\r\n\r\n", 0.001)
        if mode == "headers":
            sock.sendall(b"HTTP/1.1 200 OK\r\n")
            forever(sock, b"X-Header: " + b"h" * 1000 + b"\r\n", 0.001)
        if mode == "headdrip":
            sock.sendall(b"HTTP/1.1 200 OK\r\n")
            forever(sock, b"X-Drip: d\r\n", 0.1)
        if mode == "trickle":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10000000\r\n\r\n")
            forever(sock, b"x", 0.05)


serve_http.cookies = 0


def serve_vnc(sock, mode):
    if mode == "vnc-slow":
        for b in b"RFB 003.008\n":
            sock.sendall(bytes([b]))
            time.sleep(1.0)
        while sock.recv(65536):
            pass
        return
    sock.sendall(b"HTTP/1.0 400 Bad\r\n")
    time.sleep(0.05)


def serve(sock, mode, logpath):
    try:
        if mode.startswith("vnc-"):
            serve_vnc(sock, mode)
        else:
            serve_http(sock, mode, logpath)
    except OSError:
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    signal.alarm(300)
    open(args.log, "w").close()
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(64)
    print(srv.getsockname()[1], flush=True)
    while True:
        sock, _ = srv.accept()
        log(args.log, "conn")
        threading.Thread(target=serve, args=(sock, args.mode, args.log), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
