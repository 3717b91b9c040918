#!/usr/bin/env python3
"""Simulated remote-access portal for the agent tests.

Two listeners on 127.0.0.1 and free ports (the agent port may be named: --agent-port); the
first line of standard output is "<agent port> <browser port>".

The agent port speaks the portal's side of the agent's protocol (plain, or TLS with --cert):
  GET /servlet/ovtlogin?cmd=newtid      the login: answers the --login text ("tid=ID", "error=7")
                                         with status --login-status
  GET /uxaopn.dll?tid=... or /open/ID   opens the direct tunnel: the connection then carries the
                                         line protocol ("dummy", "HANDSHAKE ...", "LOG ...",
                                         "ERROR ...", and relayed requests)
  GET /ovtagent.dll?...action=open      a managed poll: held until a browser request waits (then
                                         "OVT/1.0 200" with "ticket=N" and the request), else
                                         answered "OVT/1.0 0 idle" after --hold-ms
  GET /ovtagent.dll?...action=reg       registration: "OVT/1.0 200 OK"
  POST /ovtagent.dll?...action=send     the answer for a ticket: "Done"

A relayed request on the direct tunnel is the request head, one line of the portal's own
("OVT-END"), then the body. The agent answers "<n>\\n" and n bytes (a whole HTTP response), or
"<n>;CHUNK\\n", a head of n bytes and a chunked body.

The browser port takes browser requests and passes them through the tunnel, answering with
what the agent sent (the connection then closes). Paths beginning "/__control" steer the portal:
  ?cmd=line&text=T        send the line T on the direct tunnel; with &reply=1 the agent's next
                          line is the answer
  ?cmd=drop               close the direct tunnel (a portal loss)
  ?cmd=tunnels            number of tunnels opened so far ("&wait=N" waits up to 10 s for N)
  ?cmd=poll&text=T        the next managed poll is answered with the body T (and &status=S)
  ?cmd=log                every request the agent sent (heads), "=== " before each
Standard library only.
"""
import argparse
import queue
import socket
import ssl
import sys
import threading
import time
import urllib.parse

lock = threading.Condition()
log = []                 # request heads from the agent
tunnels = 0              # tunnels opened
direct = None            # the current direct tunnel (a Tunnel)
managed_queue = queue.Queue()   # (request bytes, reply queue) for managed polls
tickets = {}             # ticket -> reply queue
next_ticket = [1]
poll_override = []       # (status line, body) for the next polls
args = None


def read_line(f):
    line = f.readline(65536)
    return line


def read_head(f):
    """Request head lines up to the blank line; (bytes, content length) or (None, 0)."""
    lines = []
    length = 0
    while True:
        line = f.readline(65536)
        if not line:
            return None, 0
        lines.append(line)
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                length = 0
    return b"".join(lines), length


def read_exact(f, n):
    data = b""
    while len(data) < n:
        piece = f.read(n - len(data))
        if not piece:
            break
        data += piece
    return data


def read_agent_answer(f):
    """The agent's answer on the direct tunnel; the bytes to pass to the browser or None."""
    line = f.readline(65536)
    if not line:
        return None
    text = line.strip().decode("latin-1")
    if text.endswith(";CHUNK"):
        head = read_exact(f, int(text[:-6]))
        body = b""
        while True:
            size_line = f.readline(65536)
            if not size_line:
                break
            body += size_line
            size = int(size_line.strip().split(b";")[0] or b"0", 16)
            if size == 0:
                body += f.readline(65536)
                break
            body += read_exact(f, size + 2)
        return head + body
    return read_exact(f, int(text))


class Tunnel:
    """One direct tunnel: a worker owns the connection and runs jobs one at a time."""

    def __init__(self, sock, f):
        self.sock = sock
        self.f = f
        self.jobs = queue.Queue()
        self.alive = True
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        try:
            self.send(b"dummy\n")
            while self.alive:
                try:
                    job = self.jobs.get(timeout=0.5)
                except queue.Empty:
                    continue
                kind, data, reply = job
                if kind == "line":
                    self.send(data)
                    reply.put(read_line(self.f) if reply.wants else b"")
                elif kind == "request":
                    self.send(data)
                    reply.put(read_agent_answer(self.f))
        except OSError:
            pass
        finally:
            self.alive = False
            try:
                self.sock.close()
            except OSError:
                pass

    def send(self, data):
        self.sock.sendall(data)

    def call(self, kind, data, wants_reply=False, timeout=60):
        reply = queue.Queue()
        reply.wants = wants_reply
        self.jobs.put((kind, data, reply))
        try:
            return reply.get(timeout=timeout)
        except queue.Empty:
            return None

    def drop(self):
        self.alive = False
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def http_answer(status, body, keep=True):
    head = "HTTP/1.1 %s\r\nContent-Length: %d\r\nConnection: %s\r\n\r\n" % (
        status, len(body), "keep-alive" if keep else "close")
    return head.encode() + body


def serve_agent(sock):
    global tunnels, direct
    f = sock.makefile("rb")
    try:
        while True:
            head, length = read_head(f)
            if head is None:
                return
            body = read_exact(f, length) if length else b""
            with lock:
                log.append(head + body if b"action=send" not in head else head)
                lock.notify_all()
            first = head.split(b"\r\n", 1)[0].decode("latin-1")
            target = first.split(" ")[1] if " " in first else ""
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
            if target.startswith("/servlet/ovtlogin"):
                answer = args.login.encode() + b"\n"
                sock.sendall(("HTTP/1.0 %s\r\nContent-Type: text/plain\r\n\r\n" % args.login_status).encode()
                             + answer)
                return
            if target.startswith("/uxaopn.dll") or target.startswith("/open/"):
                with lock:
                    tunnels += 1
                    direct = Tunnel(sock, f)
                    lock.notify_all()
                tunnel = direct
                while tunnel.alive:
                    time.sleep(0.05)
                return
            action = query.get("action", [""])[0]
            if action == "reg":
                sock.sendall(http_answer("200 OK", b"OVT/1.0 200 OK\r\n\r\n"))
            elif action == "send":
                ticket = int(query.get("ticket", ["0"])[0])
                reply = tickets.pop(ticket, None)
                if reply is not None:
                    reply.put(body)
                sock.sendall(http_answer("200 OK", b"Done\r\n"))
            elif action == "open":
                with lock:
                    if "period" in query and query.get("period") == ["1"]:
                        tunnels += 1
                    lock.notify_all()
                    override = poll_override.pop(0) if poll_override else None
                if override:
                    sock.sendall(http_answer(override[0], override[1]))
                    continue
                try:
                    request, reply = managed_queue.get(timeout=args.hold_ms / 1000.0)
                except queue.Empty:
                    sock.sendall(http_answer("200 OK", b"OVT/1.0 0 idle\r\n"))
                    continue
                ticket = next_ticket[0]
                next_ticket[0] += 1
                tickets[ticket] = reply
                sock.sendall(http_answer("200 OK", b"OVT/1.0 200 OK\r\nticket=%d\r\n\r\n" % ticket + request))
            else:
                sock.sendall(http_answer("404 Not Found", b""))
    except OSError:
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def control(sock, target):
    global direct
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
    cmd = query.get("cmd", [""])[0]
    out = b""
    if cmd == "line" and direct is not None:
        text = query.get("text", [""])[0].encode("latin-1") + b"\n"
        answer = direct.call("line", text, wants_reply=query.get("reply") == ["1"], timeout=10)
        out = answer or b""
    elif cmd == "drop" and direct is not None:
        direct.drop()
        out = b"dropped"
    elif cmd == "tunnels":
        want = int(query.get("wait", ["0"])[0])
        with lock:
            end = time.time() + 10
            while tunnels < want and time.time() < end:
                lock.wait(0.1)
            out = str(tunnels).encode()
    elif cmd == "poll":
        with lock:
            poll_override.append((query.get("status", ["200 OK"])[0], query.get("text", [""])[0].encode() + b"\r\n"))
        out = b"ok"
    elif cmd == "log":
        with lock:
            out = b"".join(b"=== " + h + b"\n" for h in log)
    sock.sendall(http_answer("200 OK", out, keep=False))


def serve_browser(sock):
    f = sock.makefile("rb")
    try:
        head, length = read_head(f)
        if head is None:
            return
        body = read_exact(f, length) if length else b""
        first = head.split(b"\r\n", 1)[0].decode("latin-1")
        target = first.split(" ")[1] if " " in first else ""
        if target.startswith("/__control"):
            control(sock, target)
            return
        answer = None
        tunnel = direct
        if tunnel is not None and tunnel.alive:
            answer = tunnel.call("request", head + b"OVT-END\r\n" + body)
        elif args.managed:
            reply = queue.Queue()
            managed_queue.put((head + body, reply))
            try:
                answer = reply.get(timeout=60)
            except queue.Empty:
                answer = None
        if answer is None:
            answer = http_answer("504 Gateway Timeout", b"no answer from the agent", keep=False)
        sock.sendall(answer)
    except OSError:
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass


def listen(port=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    return s


def accept_loop(server, handler, context=None):
    while True:
        conn, _ = server.accept()
        if context is not None:
            try:
                conn.settimeout(10)
                conn = context.wrap_socket(conn, server_side=True)
                conn.settimeout(None)
            except (ssl.SSLError, OSError):
                conn.close()
                continue
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--login", default="tid=PORTAL-ID.1")
    parser.add_argument("--login-status", default="200 OK")
    parser.add_argument("--cert", help="PEM with certificate and key: the agent port speaks TLS")
    parser.add_argument("--managed", action="store_true", help="browser requests go to managed polls")
    parser.add_argument("--hold-ms", type=int, default=500)
    parser.add_argument("--agent-port", type=int, default=0, help="the agent port (0: a free one)")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert)
    agent, browser = listen(args.agent_port), listen()
    print(agent.getsockname()[1], browser.getsockname()[1], flush=True)
    threading.Thread(target=accept_loop, args=(agent, serve_agent, context), daemon=True).start()
    accept_loop(browser, serve_browser)


if __name__ == "__main__":
    main()
