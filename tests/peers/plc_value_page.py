#!/usr/bin/env python3
"""A controller that publishes its values as a PLC value page, for the value-page tests.

Listens on 127.0.0.1 and a free port and prints the port on the first line of standard
output. GET of a path with "plc?" answers the text of the --page file (read at each
request, so a test may change it); POST to "plcpost" appends the body and a line end to the
--log file and answers with the status in the --status file (200 when it is missing). Every
request line is appended to the log as "GET <path>" or "POST <path>". Standard library only.
"""
import argparse
import http.server
import os
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self, text):
        with open(self.server.args.log, "ab") as f:
            f.write(text + b"\n")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.note(b"GET " + self.path.encode("latin-1"))
        if "plc?" not in self.path:
            self.answer(404, b"no such page")
            return
        with open(self.server.args.page, "rb") as f:
            self.answer(200, f.read())

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.note(b"POST " + self.path.encode("latin-1") + b" " +
                  self.headers.get("Content-Type", "").encode("latin-1"))
        self.note(body)
        status = 200
        if os.path.exists(self.server.args.status):
            with open(self.server.args.status) as f:
                status = int(f.read().strip() or "200")
        self.answer(status, b"ok")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--status", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.args = args
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
