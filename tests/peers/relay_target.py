#!/usr/bin/env python3
"""A relay target for the agent tests: answers that a static file server does not give.

Listens on 127.0.0.1 and a free port (printed on the first line). Bodies are the bytes
i % 251 for i = 0 .. n-1. Paths:
  /length?n=N          Content-Length N
  /chunked?n=N         chunked coding, pieces of 1000 bytes
  /nolength?n=N        no length: the body ends when the connection closes
  /short?n=N&send=M    Content-Length N, only M bytes sent, then the connection closes
  /interim?n=N         "100 Continue" and "102 Processing" heads before the answer
  /head                the request head as received, as the body
  /echo                a POST's body back
  /hostile?kind=K      replies no server should give (see HOSTILE)
Every request line goes to the file of --log.
Standard library only.
"""
import argparse
import socket
import threading
import urllib.parse

log_path = None
lock = threading.Lock()

HOSTILE = {
    "nostatus": b"garbage without a status\r\n\r\n",
    "negative": b"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc",
    "hugeline": b"HTTP/1.1 200 OK\r\nX-Big: " + b"x" * 40000 + b"\r\nContent-Length: 2\r\n\r\nok",
    "manyheaders": b"HTTP/1.1 200 OK\r\n" + b"".join(b"X-H%d: %s\r\n" % (i, b"y" * 60) for i in range(400))
                   + b"Content-Length: 2\r\n\r\nok",
    "badchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffff\r\nabc",
    "bigchunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
    "lengthword": b"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\nConnection: close\r\n\r\nhello",
    "empty": b"",
}


def pattern(n):
    return bytes(i % 251 for i in range(n))


def read_request(f):
    lines = []
    length = 0
    while True:
        line = f.readline(65536)
        if not line:
            return None, b""
        lines.append(line)
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    head = b"".join(lines)
    body = f.read(length) if length else b""
    return head, body


def serve(sock):
    f = sock.makefile("rb")
    try:
        head, body = read_request(f)
        if head is None:
            return
        first = head.split(b"\r\n", 1)[0].decode("latin-1")
        with lock:
            with open(log_path, "ab") as out:
                out.write(head)
        method, target = first.split(" ")[0], first.split(" ")[1]
        url = urllib.parse.urlsplit(target)
        q = urllib.parse.parse_qs(url.query)
        n = int(q.get("n", ["0"])[0])
        path = url.path
        if path == "/length":
            data = pattern(n)
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % n)
            if method != "HEAD":
                sock.sendall(data)
        elif path == "/chunked":
            data = pattern(n)
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            if method != "HEAD":
                for i in range(0, n, 1000):
                    piece = data[i:i + 1000]
                    sock.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                sock.sendall(b"0\r\n\r\n")
        elif path == "/nolength":
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + pattern(n))
        elif path == "/short":
            send = int(q.get("send", ["0"])[0])
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + pattern(n)[:send])
        elif path == "/interim":
            sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
                         b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % n + pattern(n))
        elif path == "/head":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(head) + head)
        elif path == "/echo":
            sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        elif path == "/hostile":
            sock.sendall(HOSTILE.get(q.get("kind", [""])[0], b""))
        else:
            sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
    except OSError:
        pass
    finally:
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        sock.close()


def main():
    global log_path
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    log_path = parser.parse_args().log
    open(log_path, "wb").close()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
