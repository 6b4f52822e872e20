"""A scriptable HTTPS server for the updater's tests.

Usage: update_server.py --cert PEM --key PEM --routes FILE --log FILE

Listens on 127.0.0.1 on a free port and prints the port on the first line of
stdout. The routes file is read again for every request, so a test may change
it while the server runs. It holds one JSON object mapping a path (without the
query) to a response:

  {"status": 200,                  # default 200
   "headers": {"Name": "value"},   # extra response headers
   "body": "text",                 # or "body_file": "/path/to/bytes"
   "content_length": false,        # leave Content-Length out; the body then ends
                                   # when the connection closes (default true)
   "redirect": "/elsewhere",       # answer 302 with this Location
   "delay": 2.5,                   # seconds to wait before answering
   "rate": 20000,                  # send the body at about this many bytes a second
   "behavior": "silent"}           # "silent": never answer; "trickle": announce a
                                   # large body and send one byte every 100 ms;
                                   # "no_body": send the status and the headers
                                   # announcing the body, then close at once

A path /hops/N/REST answers with a redirect to /hops/N-1/REST while N > 0, and
like REST (looked up as /REST) when N is 0. Unknown paths answer 404.

Every request is appended to the log file as one JSON line:
  {"path": "/raw/path?with=query", "headers": {"Name": "value", ...}}
"""

import http.server
import json
import re
import socket
import sys
import threading
import time

from tls_server import TlsServer, serve

HOPS = re.compile(r"^/hops/(\d+)(/.*)$")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")

        path = self.path.split("?", 1)[0]
        hops = HOPS.match(path)
        if hops:
            count, rest = int(hops.group(1)), hops.group(2)
            if count > 0:
                return self.respond({"redirect": "/hops/%d%s" % (count - 1, rest)})
            path = rest
        with open(self.server.routes_path) as f:
            routes = json.load(f)
        self.respond(routes.get(path, {"status": 404, "body": "not here"}))

    def respond(self, route):
        time.sleep(route.get("delay", 0))
        behavior = route.get("behavior")
        if behavior == "silent":
            while True:
                time.sleep(3600)
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if behavior == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            while True:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.1)

        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        status = route.get("status", 200)
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("content_length", True) and status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if behavior == "no_body":
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        if status == 204:
            return
        rate = route.get("rate")
        if rate:
            piece = max(1, int(rate) // 10)
            for start in range(0, len(body), piece):
                self.wfile.write(body[start:start + piece])
                self.wfile.flush()
                time.sleep(0.1)
        else:
            self.wfile.write(body)


class Server(TlsServer):
    def __init__(self, context, routes_path, log_path):
        super().__init__(Handler, context)
        self.routes_path = routes_path
        self.log_path = log_path
        self.log_lock = threading.Lock()


def main():
    serve(lambda context, args: Server(context, args.routes, args.log), "--routes", "--log")


if __name__ == "__main__":
    sys.exit(main())
