"""An HTTPS server for one package, with byte ranges, for the network tests.

Usage: ranged_server.py --cert PEM --key PEM --plan FILE --log FILE

Listens on 127.0.0.1 on a free port and prints the port on the first line of
stdout. The plan file is read again for every request; it holds a JSON object

  {"attempts": [ANSWER, ANSWER, ...]}

and the Nth request to any path is answered by the Nth ANSWER (the last one
for every later request):

  {"file": "/path/to/bytes",   # the package as it is now
   "etag": "\\"v1\\"",           # sent as ETag and compared with If-Range
   "last_modified": "...",      # sent as Last-Modified, compared likewise
   "ranges": true,              # honours "Range: bytes=N-" (default true)
   "rate": 1048576,             # about this many body bytes a second
   "drop_at": 12345,            # closes the connection abruptly at this offset
   "stall_at": 0,               # sends nothing more from this offset ...
   "stall_seconds": 9,          # ... for this long, then goes on
   "misplace_range": 100}       # names a range this many bytes off in Content-Range

A range is honoured (206 with Content-Range) only when ranges are on, the
range has the form bytes=N- within the file, and If-Range, when sent, equals
the ETag or Last-Modified; otherwise the whole file comes with 200.

After each answer one JSON line is appended to the log:
  {"range": ..., "if_range": ..., "status": 200|206, "first": OFFSET, "sent": BYTES}
"""

import http.server
import json
import os
import re
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tls_server import TlsServer, serve  # noqa: E402

RANGE = re.compile(r"^bytes=(\d+)-$")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with self.server.lock:
            attempt = self.server.attempts
            self.server.attempts += 1
        with open(self.server.plan_path) as f:
            answers = json.load(f)["attempts"]
        answer = answers[min(attempt, len(answers) - 1)]
        with open(answer["file"], "rb") as f:
            body = f.read()

        validators = [v for v in (answer.get("etag"), answer.get("last_modified")) if v]
        asked = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        match = RANGE.match(asked or "")
        first = 0
        if answer.get("ranges", True) and match and int(match.group(1)) < len(body):
            if if_range is None or if_range in validators:
                first = int(match.group(1))

        self.send_response(206 if first else 200)
        if answer.get("etag"):
            self.send_header("ETag", answer["etag"])
        if answer.get("last_modified"):
            self.send_header("Last-Modified", answer["last_modified"])
        if answer.get("ranges", True):
            self.send_header("Accept-Ranges", "bytes")
        if first:
            shift = answer.get("misplace_range", 0)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first + shift, len(body) - 1, len(body)))
        self.send_header("Content-Length", str(len(body) - first))
        self.end_headers()

        sent = 0
        try:
            sent = self.send_body(body, first, answer)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError) as e:
            sent = getattr(e, "sent", 0)
        finally:
            with self.server.lock, open(self.server.log_path, "a") as log:
                log.write(json.dumps({"range": asked, "if_range": if_range, "status": 206 if first else 200,
                                      "first": first, "sent": sent}) + "\n")

    def send_body(self, body, first, answer):
        rate = answer.get("rate")
        piece = max(1, int(rate) // 20) if rate else 1 << 16
        drop_at = answer.get("drop_at")
        stall_at = answer.get("stall_at")
        offset = first
        while offset < len(body):
            if stall_at is not None and offset >= stall_at:
                time.sleep(answer.get("stall_seconds", 0))
                stall_at = None
            end = min(len(body), offset + piece)
            if drop_at is not None and drop_at > offset:
                end = min(end, drop_at)
            if stall_at is not None and stall_at > offset:
                end = min(end, stall_at)
            try:
                self.wfile.write(body[offset:end])
                self.wfile.flush()
            except OSError as e:
                e.sent = offset - first
                raise
            offset = end
            if drop_at is not None and offset >= drop_at:
                # An abrupt end: no TLS close_notify, the socket just goes.
                self.connection.shutdown(socket.SHUT_RDWR)
                self.close_connection = True
                break
            if rate:
                time.sleep(0.05)
        return offset - first


class Server(TlsServer):
    def __init__(self, context, plan_path, log_path):
        super().__init__(Handler, context)
        self.plan_path = plan_path
        self.log_path = log_path
        self.lock = threading.Lock()
        self.attempts = 0


def main():
    serve(lambda context, args: Server(context, args.plan, args.log), "--plan", "--log")


if __name__ == "__main__":
    sys.exit(main())
