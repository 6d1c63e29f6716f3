#!/usr/bin/python3
"""A scripted HTTPS peer on 127.0.0.1 for the tests of the program's HTTP clients.

Usage: https_test_server.py CERT KEY SCRIPT LOG

Binds port 0 and prints the port as its first line of standard output. SCRIPT is a JSON object from a
request path to the list of answers its requests get in turn (the last one repeats); a path not listed is
answered 404. An answer is an object: "status" (default 200), "stall" (seconds to wait before answering),
"close" (true: close the connection without an answer). Every request is appended to LOG as one JSON line
{"method", "path", "headers" (lower-case names), "body"} before it is answered.
"""

import http.server
import json
import socketserver
import ssl
import sys
import threading
import time


def main():
    cert, key, script_path, log_path = sys.argv[1:5]
    with open(script_path, encoding="utf-8") as f:
        script = json.load(f)
    served = {}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            with lock:
                record = {
                    "method": self.command,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body,
                }
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(record) + "\n")
                answers = script.get(self.path, [{"status": 404}])
                n = served.get(self.path, 0)
                served[self.path] = n + 1
                reply = answers[min(n, len(answers) - 1)]
            time.sleep(float(reply.get("stall", 0)))
            if reply.get("close"):
                self.close_connection = True
                self.connection.close()
                return
            self.send_response(int(reply.get("status", 200)))
            self.send_header("Content-Length", "0")
            self.end_headers()

        do_POST = answer
        do_GET = answer

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
