#!/usr/bin/env python3
"""Scripted HTTP byte-stream peer for the client tests.

Listens on 127.0.0.1 (or ::1 with --ipv6) and a free port, prints the port on the first line
of standard output, and answers requests from a script (JSON): a list of replies taken in
order, one per request, on whatever connection the request arrives. Each reply:

  {"pieces": ["HTTP/1.1 200 OK\\r\\n...", "..."],   text pieces sent one after the other
   "delay_ms": 20,                                  pause between pieces
   "then": "keep" | "close" | "hang" | "endless"}   after the reply: keep the connection for
                                                     the next request, close it, keep it open
                                                     without a word, or send bytes forever

Every request head (with its body) is appended to the log file as
"=== conn N\\n<request>\\n", so tests can check what the client sent on which connection.
When the script runs out, requests are answered with 599 and the connection closed.
Standard library only.
"""
import argparse
import json
import socket
import sys
import threading
import time

lock = threading.Lock()
replies = []
log_path = None
conn_count = 0


def log_request(conn_no, text):
    with lock:
        with open(log_path, "ab") as f:
            f.write(b"=== conn %d\n" % conn_no + text + b"\n")


def read_request(sock, pending):
    """One request (head and Content-Length body); (bytes, rest) or (None, rest) at close."""
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def serve(sock, conn_no):
    pending = b""
    try:
        while True:
            request, pending = read_request(sock, pending)
            if request is None:
                return
            log_request(conn_no, request)
            with lock:
                reply = replies.pop(0) if replies else {"pieces": ["HTTP/1.1 599 Script ended\r\nContent-Length: 0\r\n\r\n"], "then": "close"}
            delay = reply.get("delay_ms", 0) / 1000.0
            for i, piece in enumerate(reply.get("pieces", [])):
                if i and delay:
                    time.sleep(delay)
                sock.sendall(piece.encode("latin-1"))
            then = reply.get("then", "keep")
            if then == "close":
                return
            if then == "hang":
                while sock.recv(65536):
                    pass
                return
            if then == "endless":
                block = b"x" * 65536
                while True:
                    sock.sendall(block)
    except OSError:
        return
    finally:
        try:
            sock.close()
        except OSError:
            pass


def main():
    global log_path, conn_count
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--ipv6", action="store_true")
    args = ap.parse_args()
    log_path = args.log
    with open(args.script, encoding="utf-8") as f:
        replies.extend(json.load(f))
    open(log_path, "wb").close()
    family = socket.AF_INET6 if args.ipv6 else socket.AF_INET
    srv = socket.socket(family, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("::1" if args.ipv6 else "127.0.0.1", 0))
    srv.listen(16)
    print(srv.getsockname()[1], flush=True)
    while True:
        sock, _ = srv.accept()
        conn_count += 1
        threading.Thread(target=serve, args=(sock, conn_count), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
