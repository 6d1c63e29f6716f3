#!/usr/bin/python3
"""An HTTPS server for tests: serves a folder and scripted answers, on 127.0.0.1.

    https_test_server.py --cert CERT --key KEY [--root DIR] [--port N] [--script SCRIPT --log LOG]

Prints the port it bound (port 0: the kernel's choice) as its first line, then logs each request on
standard error. SCRIPT is a JSON object from a request path to the list of answers its requests get in
turn (the last one repeats), for GET and POST alike; an answer is an object: "status" (default 200),
"stall" (seconds to wait before answering), "close" (true: close the connection without an answer).
With LOG, every request is appended to it as one JSON line {"method", "path", "headers" (lower-case
names), "body"} before it is answered. A path the script does not list is one of these:
    /files/NAME            the file NAME of --root, with Content-Length (404 when missing)
    /appcast/NAME          the file appcast/NAME of --root, the same way (a feed at its usual path)
    /no-length/NAME        the same without Content-Length, the connection closed after it
    /chunked/NAME          the same in chunks of 1000 bytes (Transfer-Encoding: chunked)
    /past/N/NAME           the file NAME, then N bytes of "a" more, without Content-Length
    /cut/N/NAME            the head of /files/NAME, then only its first N bytes, the connection closed
    /status/CODE           that status, with a short body
    /redirect/N            302 to /redirect/N-1; /redirect/0 answers "arrived"
    /to?LOCATION           302 to LOCATION as it stands (any scheme)
    /slow-head/MS          the head after MS milliseconds
    /bytes/N               N bytes of "a", with Content-Length
    /trickle/MS/N          N bytes of "a", one every MS milliseconds, without Content-Length
    /endless               "a" without end, until the client goes
"""

import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    script = {}
    log_path = None
    served = {}
    lock = threading.Lock()

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.command, self.path))
        sys.stderr.flush()

    def answer(self, status, body, length=True, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def file(self, name):
        path = os.path.join(self.root, name)
        if ".." in name.split("/") or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def scripted(self):
        """Logs the request; True when the script answered it (or closed the connection)."""
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        with self.lock:
            if self.log_path:
                record = {
                    "method": self.command,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body,
                }
                with open(self.log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(record) + "\n")
            answers = self.script.get(self.path)
            if not answers:
                return False
            n = self.served.get(self.path, 0)
            self.served[self.path] = n + 1
            reply = answers[min(n, len(answers) - 1)]
        time.sleep(float(reply.get("stall", 0)))
        if reply.get("close"):
            self.close_connection = True
            self.connection.close()
            return True
        self.answer(int(reply.get("status", 200)), b"")
        return True

    def do_POST(self):
        if not self.scripted():
            self.answer(404, b"not found")

    def do_GET(self):
        if self.scripted():
            return
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        kind, rest = parts[0], parts[1:]
        try:
            if kind in ("files", "no-length", "appcast"):
                body = self.file("/".join(parts if kind == "appcast" else rest))
                if body is None:
                    self.answer(404, b"not found")
                else:
                    self.answer(200, body, length=kind != "no-length")
            elif kind == "chunked":
                body = self.file("/".join(rest))
                if body is None:
                    self.answer(404, b"not found")
                else:
                    self.answer(200, b"", length=False, headers=[("Transfer-Encoding", "chunked")])
                    for at in range(0, len(body), 1000):
                        piece = body[at:at + 1000]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.write(b"0\r\n\r\n")
            elif kind == "past":
                body = self.file("/".join(rest[1:]))
                if body is None:
                    self.answer(404, b"not found")
                else:
                    self.answer(200, body, length=False)
                    extra, chunk = int(rest[0]), b"a" * 65536
                    while extra > 0:
                        self.wfile.write(chunk[:extra])
                        extra -= len(chunk)
            elif kind == "cut":
                body = self.file("/".join(rest[1:]))
                if body is None:
                    self.answer(404, b"not found")
                else:
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body[: int(rest[0])])
                    self.wfile.flush()
                    self.close_connection = True
            elif kind == "status":
                code = int(rest[0])
                self.answer(code, b"status %d" % code)
            elif kind == "redirect":
                hops = int(rest[0])
                if hops == 0:
                    self.answer(200, b"arrived")
                else:
                    self.answer(302, b"", headers=[("Location", "/redirect/%d" % (hops - 1))])
            elif kind == "to":
                self.answer(302, b"", headers=[("Location", urllib.parse.unquote(url.query))])
            elif kind == "slow-head":
                time.sleep(int(rest[0]) / 1000)
                self.answer(200, b"late")
            elif kind == "bytes":
                self.answer(200, b"a" * int(rest[0]))
            elif kind == "trickle":
                delay, count = int(rest[0]) / 1000, int(rest[1])
                self.answer(200, b"", length=False)
                for _ in range(count):
                    time.sleep(delay)
                    self.wfile.write(b"a")
                    self.wfile.flush()
            elif kind == "endless":
                self.answer(200, b"", length=False)
                chunk = b"a" * 65536
                while True:
                    self.wfile.write(chunk)
            else:
                self.answer(404, b"not found")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", default=".")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--script")
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.root = args.root
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            Handler.script = json.load(f)
    Handler.log_path = args.log
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
