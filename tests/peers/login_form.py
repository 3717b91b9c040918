#!/usr/bin/env python3
"""A controller whose web server asks for its login form before it shows the start page.

Listens on 127.0.0.1 and a free port and prints the port on the first line of standard
output. Files are served from --root. Until a request to "login.cgi" carries the password
given with --password (in its query or its form body), "Start.html" answers the login form
instead of the file; afterwards it answers the file. Every request is appended to the --log
file as "<method> <path> <body>". Standard library only.
"""
import argparse
import http.server
import os
import sys
import urllib.parse

FORM = (b'<html><body><form action="login.cgi" method="post" accept-charset="iso-8859-1">'
        b'<input type="password" name="pwd"><input type="submit" value="Login"></form></body></html>')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="text/html"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_request(self, body):
        with open(self.server.args.log, "ab") as f:
            f.write(self.command.encode() + b" " + self.path.encode("latin-1") + b" " + body + b"\n")
        url = urllib.parse.urlsplit(self.path)
        name = url.path.lstrip("/")
        if name == "login.cgi":
            fields = urllib.parse.parse_qs(url.query)
            fields.update(urllib.parse.parse_qs(body.decode("latin-1")))
            if fields.get("pwd", [""])[0] == self.server.args.password:
                self.server.logged_in = True
                self.answer(200, b"<html><body>Welcome</body></html>")
            else:
                self.answer(200, FORM)
            return
        if name == "Start.html" and not self.server.logged_in:
            self.answer(200, FORM)
            return
        path = os.path.join(self.server.args.root, name)
        if not name or ".." in name.split("/") or not os.path.isfile(path):
            self.answer(404, b"not found", "text/plain")
            return
        with open(path, "rb") as f:
            self.answer(200, f.read(), "application/octet-stream")

    def do_GET(self):
        self.handle_request(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.handle_request(self.rfile.read(length) if length else b"")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.args = args
    server.logged_in = False
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
