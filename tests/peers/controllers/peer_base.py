"""Common ground of the simulated controllers of this folder (standard library only).

Each controller serves the files of --root (GET), keeps its process values in memory and
speaks one value protocol through a handler function. It listens on 127.0.0.1 and a free port
(--port: that port, so that a controller can be stopped and started again where it was)
and prints the port on the first line of standard output. Every request line (and the body of a
POST, as text with undecodable bytes escaped) is appended to --log. The test steers it with
GET /__control?...:
  set=NAME&value=V   sets a value         get=NAME   answers it
  drop=1 / drop=0    stops / resumes answering protocol requests (the connection is closed)
  dropnext=N         closes the next N protocol requests without an answer, then answers again
  get=dropped        the number of protocol requests closed so far (drop or dropnext)
  delay=SECONDS      answers every protocol request that much later (0: at once)
  mode=TEXT          a protocol-specific switch (the handler reads server.mode)
With --tls PEM it serves HTTPS, and the control requests go to a plain port of their own.
A handler answers (status, body[, type[, headers]]), a Raw reply sent as it stands, or None.
A request the handler does not recognise byte for byte is answered 400, so a client that
speaks the protocol wrongly cannot pass a test.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


ON_START = None  # called with the server once it listens, before its port is printed
CONTROL = None  # a controller may keep its values otherwise: CONTROL(server, name, value or None)
# Whether a GET's path (without its query) is a page or file, served while drop is on; every POST is
# a protocol request.
IS_PAGE = lambda path: path.endswith((".teq", ".html", ".htm", ".tcr"))


class Bad(Exception):
    """The request does not have the protocol's wire form."""


class Raw(bytes):
    """A handler's answer sent byte for byte as it stands (a broken reply), then the connection closed."""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body leave in two writes: without this the body waits for the client's
    # delayed acknowledgement of the head (some 40 ms a reply), which no controller takes.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def note(self, text):
        with self.server.lock:
            with open(self.server.args.log, "a", encoding="utf-8") as f:
                f.write(text + "\n")

    def answer(self, status, body, ctype="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def control(self, query):
        q = urllib.parse.parse_qs(query, keep_blank_values=True)
        s = getattr(self.server, "main", self.server)
        with s.lock:
            if q.get("get") == ["dropped"]:
                self.answer(200, str(s.dropped).encode("utf-8"))
                return
            if CONTROL and ("set" in q or "get" in q):
                name = (q.get("set") or q.get("get"))[0]
                text = CONTROL(s, name, q.get("value", [""])[0] if "set" in q else None)
                self.answer(200, text.encode("utf-8"))
                return
            if "set" in q:
                s.values[q["set"][0]] = q.get("value", [""])[0]
            if "drop" in q:
                s.drop = q["drop"][0] == "1"
            if "dropnext" in q:
                s.dropnext = int(q["dropnext"][0])
            if "delay" in q:
                s.delay = float(q["delay"][0])
            if "mode" in q:
                s.mode = q["mode"][0]
            text = s.values.get(q["get"][0], "") if "get" in q else "ok"
        self.answer(200, text.encode("utf-8"))

    def serve(self, method, body):
        path = self.path
        if path.startswith("/__control?"):
            self.control(path.split("?", 1)[1])
            return
        self.note(method + " " + path)
        if body:
            self.note(body.decode("latin-1").encode("unicode_escape").decode("ascii"))
        page = method == "GET" and IS_PAGE(path.split("?")[0])
        with self.server.lock:
            dropped = not page and (self.server.drop or self.server.dropnext > 0)
            if dropped:
                self.server.dropped += 1
                if not self.server.drop:
                    self.server.dropnext -= 1
            delay = 0 if page else self.server.delay
        if dropped:
            self.close_connection = True
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        if delay > 0:
            time.sleep(delay)  # outside the lock: control requests and other clients go on
        try:
            with self.server.lock:
                result = self.server.protocol(self.server, method, path, self.headers, body)
        except Bad as e:
            self.note("400 " + str(e))
            self.answer(400, ("bad request: " + str(e)).encode("utf-8"))
            return
        if isinstance(result, Raw):
            self.close_connection = True
            self.wfile.write(result)
            self.wfile.flush()
            self.connection.shutdown(2)
            return
        if result is not None:
            self.answer(*result)
            return
        if method == "GET":
            local = os.path.join(self.server.args.root, urllib.parse.unquote(path.split("?")[0]).lstrip("/"))
            if os.path.isfile(local):
                with open(local, "rb") as f:
                    self.answer(200, f.read(), "text/html" if local.endswith((".html", ".htm")) else "application/octet-stream")
                return
            self.answer(404, b"no such file")
            return
        self.note("400 unknown request")
        self.answer(400, b"bad request")

    def do_GET(self):
        self.serve("GET", b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.serve("POST", self.rfile.read(length))


def run(protocol, initial=None, extra_args=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--values", default="", help="NAME=VALUE lines")
    parser.add_argument("--tls", default="", help="certificate and key (PEM): serve HTTPS, and the control "
                        "requests on a second, plain port printed on the second line")
    parser.add_argument("--port", type=int, default=0, help="the port to listen on (0: a free one)")
    for name in extra_args or ():
        parser.add_argument(name, default="")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.args = args
    server.lock = threading.RLock()
    server.values = dict(initial or {})
    server.drop = False
    server.dropnext = 0
    server.dropped = 0
    server.delay = 0.0
    server.mode = ""
    server.protocol = protocol
    server.state = {}
    if args.values:
        with open(args.values, encoding="utf-8") as f:
            for line in f:
                if "=" in line:
                    name, value = line.rstrip("\n").split("=", 1)
                    server.values[name] = value
    if ON_START:
        ON_START(server)
    control = None
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        control = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        control.daemon_threads = True
        control.main = server
        control.args = args
        control.lock = server.lock
        threading.Thread(target=control.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    if control:
        print(control.server_address[1], flush=True)
    server.serve_forever()
    return 0
