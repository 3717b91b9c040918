#!/usr/bin/env python3
"""Simulated controller: the web server of a controller as the viewer speaks to it.

Serves a project folder (start page, TEQ pages, pictures) and the controller's own programs:

  cgi-bin/readVal.exe?A            -> "A=<value>\\n" (".cgi" as well)
  cgi-bin/writeVal.exe?A+V         -> sets A, answers "Done." (".cgi": A=V)
  cgi-bin/OrderValues.exe?L+dummy+P+A+B...   (GET, or the same text POSTed) -> keeps list L
  cgi-bin/ReadFile.exe?L           -> "A=<value>\\n" for every address of list L, in order
  cgi-bin/GetSrvInfo.exe           -> the capability lines (--caps)
  plc?PAGE                         -> the PLC value page: "#!-- N = <count>" and "name=value" lines
  POST plcpost "A=V"               -> sets A
  cgi-bin/ILRReadValues.exe|.cgi, cgi-bin/ILRWriteValues.exe|.cgi (and --ilr-path)
                                   -> item-list XML requests: reads answer every item, writes set
  cgi-bin/alarm.exe, cgi-bin/alarm2.exe  -> alarm lists L1, L2 and L3 (alarm_programs.py)
  cgi-bin/readTimestamp.exe        -> the controller's clock (alarm_programs.py)
  cgi-bin/AuditTrail.exe           -> an audit server's service: "Done." for a posted document
  cgi-bin/FileOps.exe?cmd=dir|rdir|del|move, POST of a file -> the served folder's files
                                   (file_programs.py)
Values are kept in memory, read at start from --values (lines "name=value"); unknown names read
as empty text. Values are percent-encoded in replies ('%', CR and LF).

Options:
  --root DIR          folder served for files (default: none)
  --values FILE       initial values
  --caps TEXT         GetSrvInfo reply; "\\n" in the text is a line break (default "CGI=1, V.2.00")
  --animate PLAN      NAME=v1,v2,...;NAME2=... : every --every ms each NAME takes its next value
  --every MS          animation step (default 500)
  --port N            port (default: a free one); --ipv6 listens on ::1
  --port-file FILE    once the controller listens, its port is written to FILE (made whole by a
                      rename, so that a script that waits for the file reads the whole number)
  --tls PEM           serve HTTPS with the certificate and key in PEM (one file)
  --log FILE          every request line (and posted body) is appended to FILE
  --auth S:USER:PASS  every request but the control requests needs the credentials, S "basic" or
                      "digest" (MD5, qop auth, one nonce for the controller's life); a refusal is
                      answered 401 and logged as "401 <request line>"; a Digest answer to a nonce
                      that went stale (see "stale" below) is answered 401 with stale=true

Control requests (for tests): GET /__control?cmd=... with cmd
  values              -> every value, "name=value" lines
  set&name=N&value=V  -> sets a value
  drop&on=1|0         -> while on, connections are closed without an answer
  hang&on=1|0[&held=keep] -> while on, every request is taken (and logged) but never answered, as
                         by a hung controller or a half-open path; when it goes off, the held
                         connections are closed without an answer, or with held=keep they stay
                         open and unanswered (until the next hang ends), as the requests a
                         half-open path lost: only new connections are answered
  delay&ms=N          -> every answer waits N ms first
  cut&on=1|0[&how=H]  -> while on, a file from --root is answered with status 200 but only its
                         first half is sent before the connection ends (a link lost in the body):
                         H "length" (default) announces the whole length and closes, "chunked"
                         sends the half as a chunk and closes without the last chunk, "reset"
                         announces the whole length and resets the connection
  reads&mode=M[&ms=N] -> value reads (readVal, ReadFile, item-list reads, the PLC value page) are
                         "ok" (answered), "fail" (answered with status 503) or "hold" (kept
                         waiting until the mode changes); with ms the mode returns to "ok" after
                         N ms. Pages, files, writes, orders and the other programs are served.
  writes&mode=M[&ms=N] -> writeVal is "ok" (done, "Done."), "fail" (refused with status 503, the
                         value unchanged), "late" (the value is set at once, "Done." follows
                         after N ms, as from a controller busy with the write), "drop" (the
                         connection is closed without an answer, the value unchanged) or
                         "interim" (as drop, after an interim "100 Continue" head)
  requests            -> the number of value requests served so far
  stale               -> with --auth digest: the nonce goes stale at the next value write, as a
                         controller's nonce expires: that write is answered 401 with stale=true
                         and a new nonce (so is every later answer to the old one)
The port is printed on the first line of standard output. Standard library only.

Further controller programs live in their own modules beside this file (one per program family).
Each module has handle(handler, base, query, body): it answers and returns True when "base"
(the program name without ".exe"/".cgi") is its own. List the module in PROGRAM_MODULES.
"""
import argparse
import base64
import hashlib
import importlib
import os
import re
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape, unescape

lock = threading.Lock()
values = {}
lists = {}
auth = {"scheme": None, "user": "", "password": "", "nonce": "", "old": [], "stale_at_write": False}
state = {"drop": False, "hang": False, "keep_held": False, "cut": None, "delay": 0, "reads": "ok", "reads_until": 0.0, "writes": "ok", "write_ms": 0, "requests": 0, "caps": "CGI=1, V.2.00\nEND\n", "ilr_path": None}
log_path = None
root = None

# Modules that add controller programs; each is imported from this folder when present.
PROGRAM_MODULES = ["alarm_programs", "file_programs", "trend_programs"]
program_handlers = []
path_handlers = [] # a module's handle_path(handler, path, query, body) sees other paths first


def log(text):
    if not log_path:
        return
    with lock:
        with open(log_path, "a", encoding="utf-8", errors="replace") as f:
            f.write(text + "\n")


def enc_value(v):
    return v.replace("%", "%25").replace("\r", "%0D").replace("\n", "%0A")


def read_lines(names):
    with lock:
        return "".join("%s=%s\n" % (n, enc_value(values.get(n, ""))) for n in names)


reads_changed = threading.Condition(lock)
hang_changed = threading.Condition(lock)


def reads_mode():
    """The value-read mode now (under the lock); a timed mode ends by itself."""
    if state["reads"] != "ok" and state["reads_until"] and time.monotonic() >= state["reads_until"]:
        state["reads"], state["reads_until"] = "ok", 0.0
    return state["reads"]


def set_reads(mode, ms):
    with lock:
        state["reads"] = mode
        state["reads_until"] = time.monotonic() + ms / 1000.0 if ms and mode != "ok" else 0.0
        reads_changed.notify_all()


def order(text):
    parts = text.strip().split("+")
    if len(parts) < 3:
        return False
    names = [urllib.parse.unquote_plus(p) for p in parts[3:] if p]
    with lock:
        lists[parts[0]] = names
    return True


def ilr_reply(names_values, count):
    items = "".join("<i><n>%s</n><v>%s</v></i>" % (escape(n), escape(v)) for n, v in names_values)
    return ("<body><version>1.2</version><item_list_size>%d</item_list_size><item_list>%s</item_list></body>"
            % (count, items))


ITEM = re.compile(r"<i>(.*?)</i>", re.S)
NAME = re.compile(r"<n>(.*?)</n>", re.S)
VALUE = re.compile(r"<v>(.*?)</v>", re.S)


def ilr(body):
    text = body.decode("utf-8", errors="replace")
    action = "Write" if "<action>Write</action>" in text else "Read"
    out = []
    for item in ITEM.findall(text):
        n = NAME.search(item)
        if not n:
            continue
        name = unescape(n.group(1))
        v = VALUE.search(item)
        with lock:
            if action == "Write" and v:
                values[name] = unescape(v.group(1))
            out.append((name, values.get(name, "")))
    return ilr_reply(out, len(out))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # One segment per answer: head and body leave together (flushed after each request).
    wbufsize = 1 << 16
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body, ctype="text/plain"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def cut_short(self, data, ctype, how):
        """Status 200 and the first half of data; the connection ends before the rest."""
        half = data[:len(data) // 2]
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        if how == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if how == "chunked":
            half = b"%x\r\n%s\r\n" % (len(half), half) if half else b""
        self.wfile.write(half)
        self.wfile.flush()
        self.close_connection = True
        if how == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        else:
            self.connection.shutdown(socket.SHUT_RDWR)

    def gate(self):
        if state["delay"]:
            time.sleep(state["delay"] / 1000.0)
        with lock:
            held = state["hang"]
            while state["hang"]:
                hang_changed.wait()
            while held and state["keep_held"]:
                hang_changed.wait() # lost: the client's time-out ends it
        if state["drop"] or held:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return False
        return True

    def authorized(self):
        """True when the request carries the controller's credentials; else 401 is answered."""
        if not auth["scheme"]:
            return True
        given = self.headers.get("Authorization") or ""
        ok = stale = False
        if auth["scheme"] == "basic" and given.startswith("Basic "):
            want = base64.b64encode(("%s:%s" % (auth["user"], auth["password"])).encode()).decode()
            ok = given[6:].strip() == want
        elif auth["scheme"] == "digest" and given.startswith("Digest "):
            p = dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|[^,\s]+)', given[7:]))
            md5 = lambda t: hashlib.md5(t.encode()).hexdigest()
            ha1 = md5("%s:plc:%s" % (auth["user"], auth["password"]))
            ha2 = md5("%s:%s" % (self.command, p.get("uri", "")))
            nonce = p.get("nonce", "")
            want = md5(":".join([ha1, nonce, p.get("nc", ""), p.get("cnonce", ""), "auth", ha2]))
            ok = (p.get("username") == auth["user"] and nonce in [auth["nonce"]] + auth["old"] and
                  p.get("uri") == self.path and p.get("response") == want)
            with lock:
                if ok and nonce == auth["nonce"] and auth["stale_at_write"] and "/writeVal." in self.path:
                    auth["stale_at_write"] = False
                    auth["old"].append(auth["nonce"])
                    auth["nonce"] = os.urandom(12).hex()
                stale = ok and nonce != auth["nonce"]
                ok = ok and not stale
        if ok:
            return True
        log("401 %s %s" % (self.command, self.path))
        challenge = ('Basic realm="plc"' if auth["scheme"] == "basic" else
                     'Digest realm="plc", qop="auth", algorithm=MD5, nonce="%s"' % auth["nonce"] +
                     (", stale=true" if stale else ""))
        self.send_response(401)
        self.send_header("WWW-Authenticate", challenge)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return False

    def value_read_allowed(self):
        """False when the read was answered with a failure. A held read waits (at most 60 s)."""
        with lock:
            end = time.monotonic() + 60
            while reads_mode() == "hold" and time.monotonic() < end:
                left = end - time.monotonic()
                if state["reads_until"]:
                    left = min(left, max(state["reads_until"] - time.monotonic(), 0.01))
                reads_changed.wait(left)
            failing = reads_mode() == "fail"
        if failing:
            self.answer(503, "value reads fail")
            return False
        return True

    def control(self, query):
        q = urllib.parse.parse_qs(query, keep_blank_values=True)
        cmd = query.split("&")[0].split("=", 1)[-1] if query else ""
        if cmd == "values":
            with lock:
                return self.answer(200, "".join("%s=%s\n" % kv for kv in sorted(values.items())))
        if cmd == "set":
            with lock:
                values[q.get("name", [""])[0]] = q.get("value", [""])[0]
            return self.answer(200, "Done.")
        if cmd == "drop":
            state["drop"] = q.get("on", ["1"])[0] == "1"
            return self.answer(200, "Done.")
        if cmd == "hang":
            with lock:
                state["hang"] = q.get("on", ["1"])[0] == "1"
                state["keep_held"] = not state["hang"] and q.get("held", [""])[0] == "keep"
                hang_changed.notify_all()
            return self.answer(200, "Done.")
        if cmd == "cut":
            on = q.get("on", ["1"])[0] == "1"
            state["cut"] = q.get("how", ["length"])[0] if on else None
            return self.answer(200, "Done.")
        if cmd == "delay":
            state["delay"] = int(q.get("ms", ["0"])[0])
            return self.answer(200, "Done.")
        if cmd == "reads":
            mode = q.get("mode", ["ok"])[0]
            if mode not in ("ok", "fail", "hold"):
                return self.answer(400, "unknown mode")
            set_reads(mode, int(q.get("ms", ["0"])[0]))
            return self.answer(200, "Done.")
        if cmd == "writes":
            mode = q.get("mode", ["ok"])[0]
            if mode not in ("ok", "fail", "late", "drop", "interim"):
                return self.answer(400, "unknown mode")
            state["writes"] = mode
            state["write_ms"] = int(q.get("ms", ["0"])[0])
            return self.answer(200, "Done.")
        if cmd == "stale":
            with lock:
                auth["stale_at_write"] = True
            return self.answer(200, "Done.")
        if cmd == "requests":
            return self.answer(200, str(state["requests"]))
        return self.answer(400, "unknown control")

    def cgi(self, program, query, body):
        base = program.rsplit(".", 1)[0]
        exe = program.endswith(".exe")
        with lock:
            state["requests"] += 1
        if base in ("readVal", "ReadFile", "ILRReadValues") and not self.value_read_allowed():
            return None
        if base == "readVal":
            name = urllib.parse.unquote_plus(query)
            return self.answer(200, read_lines([name]))
        if base == "writeVal":
            if state["writes"] == "fail":
                return self.answer(503, "value writes fail")
            if state["writes"] == "interim":
                self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
                self.wfile.flush()
            if state["writes"] in ("drop", "interim"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return None
            sep = "+" if exe else "="
            name, _, value = query.partition(sep)
            with lock:
                values[urllib.parse.unquote_plus(name)] = urllib.parse.unquote_plus(value)
            if state["writes"] == "late":
                time.sleep(state["write_ms"] / 1000.0)
            return self.answer(200, "Done.")
        if base == "OrderValues":
            text = body.decode("utf-8", errors="replace") if self.command == "POST" else query
            return self.answer(200, "Done." if order(text) else "Error")
        if base == "ReadFile":
            with lock:
                names = lists.get(urllib.parse.unquote_plus(query))
            if names is None:
                return self.answer(200, "")
            return self.answer(200, read_lines(names))
        if base == "GetSrvInfo":
            return self.answer(200, state["caps"])
        if base in ("ILRReadValues", "ILRWriteValues"):
            return self.answer(200, ilr(body), "text/xml")
        for handle in program_handlers:
            if handle(self, base, query, body):
                return None
        return self.answer(404, "no such program")

    def plc_page(self):
        with lock:
            state["requests"] += 1
            lines = "".join("%s=%s\n" % (n, v) for n, v in sorted(values.items()))
            count = len(values)
        return self.answer(200, "<html><body>PLC values</body></html>\n#!-- N = %d\n%s" % (count, lines), "text/html")

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        if path == "/__control":
            return self.control(query)
        log("%s %s" % (self.command, self.path) + (("\n" + body.decode("utf-8", "replace")) if body else ""))
        if not self.gate():
            return
        if not self.authorized():
            return
        if state["ilr_path"] and path.lstrip("/") == state["ilr_path"]:
            if b"<action>Write</action>" not in body and not self.value_read_allowed():
                return None
            with lock:
                state["requests"] += 1
            return self.answer(200, ilr(body), "text/xml")
        if re.match(r"^/(?:.*/)?plc$", path) and self.command == "GET":
            if not self.value_read_allowed():
                return None
            return self.plc_page()
        if path == "/plcpost" and self.command == "POST":
            with lock:
                state["requests"] += 1
                name, _, value = body.decode("utf-8", errors="replace").rstrip("\r\n").partition("=")
                values[name] = value
            return self.answer(200, "ok")
        m = re.match(r"^/(?:.*/)?cgi-bin/([A-Za-z0-9]+\.(?:exe|cgi))$", path)
        if m:
            return self.cgi(m.group(1), query, body)
        for handle in path_handlers:
            if handle(self, path, query, body):
                return None
        if root:
            rel = urllib.parse.unquote(path).lstrip("/")
            full = os.path.realpath(os.path.join(root, rel))
            if full.startswith(os.path.realpath(root) + os.sep) and os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
                ctype = "text/html" if full.lower().endswith((".html", ".htm")) else "application/octet-stream"
                if state["cut"]:
                    return self.cut_short(data, ctype, state["cut"])
                return self.answer(200, data, ctype)
        return self.answer(404, "not found")

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


def animate(plan, every):
    steps = {}
    for part in plan.split(";"):
        if "=" in part:
            name, _, seq = part.partition("=")
            steps[name] = seq.split(",")
    i = 0
    while True:
        time.sleep(every / 1000.0)
        i += 1
        with lock:
            for name, seq in steps.items():
                values[name] = seq[i % len(seq)]


def main():
    global log_path, root
    ap = argparse.ArgumentParser(
        description="Simulated controller: serves a project folder and the controller's CGI programs "
                    "(values, item lists, alarms, trends, files) on 127.0.0.1; the port is printed on the "
                    "first line. GET /__control?cmd=... steers it (see the top of this file).")
    ap.add_argument("--root", metavar="DIR", help="folder served for files (default: none)")
    ap.add_argument("--values", metavar="FILE", help="initial values, one name=value a line")
    ap.add_argument("--caps", metavar="TEXT",
                    help='GetSrvInfo reply; "\\n" in the text is a line break (default "CGI=1, V.2.00")')
    ap.add_argument("--ilr-path", metavar="PATH", help="one more path that answers item-list requests")
    ap.add_argument("--animate", metavar="PLAN",
                    help="NAME=v1,v2,...;NAME2=...: every --every ms each NAME takes its next value")
    ap.add_argument("--every", type=int, default=500, metavar="MS", help="animation step in ms (default 500)")
    ap.add_argument("--port", type=int, default=0, metavar="N", help="port (default: a free one)")
    ap.add_argument("--ipv6", action="store_true", help="listen on ::1 instead of 127.0.0.1")
    ap.add_argument("--port-file", metavar="FILE",
                    help="once listening, the port is written to FILE (whole, by a rename)")
    ap.add_argument("--tls", metavar="PEM", help="serve HTTPS with the certificate and key in PEM (one file)")
    ap.add_argument("--log", metavar="FILE", help="every request line (and posted body) is appended to FILE")
    ap.add_argument("--auth", metavar="S:USER:PASS",
                    help='every request but the control requests needs the credentials; S "basic" or '
                         '"digest" (MD5, qop auth); a refusal is answered 401')
    a = ap.parse_args()
    if a.auth:
        auth["scheme"], auth["user"], auth["password"] = a.auth.split(":", 2)
        auth["nonce"] = os.urandom(12).hex()
    log_path, root = a.log, a.root
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    for name in PROGRAM_MODULES:
        module = importlib.import_module(name)
        program_handlers.append(module.handle)
        if hasattr(module, "handle_path"):
            path_handlers.append(module.handle_path)
    if a.caps is not None:
        state["caps"] = a.caps.replace("\\n", "\n")
    state["ilr_path"] = a.ilr_path
    if a.values:
        with open(a.values, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if "=" in line and not line.startswith("#"):
                    k, _, v = line.partition("=")
                    values[k] = v

    class Server(ThreadingHTTPServer):
        address_family = socket.AF_INET6 if a.ipv6 else socket.AF_INET
        daemon_threads = True
        allow_reuse_address = True

    srv = Server(("::1" if a.ipv6 else "127.0.0.1", a.port), Handler)
    if a.tls:
        # The handshake runs in the request's own thread, on its first read, so that a client that
        # stalls in it holds up no other.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.tls)
        srv.socket = context.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
    print(srv.server_address[1], flush=True)
    if a.port_file:
        with open(a.port_file + ".new", "w", encoding="ascii") as f:
            f.write("%d\n" % srv.server_address[1])
        os.replace(a.port_file + ".new", a.port_file)
    if a.animate:
        threading.Thread(target=animate, args=(a.animate, a.every), daemon=True).start()
    try:
        srv.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
