"""An HTTPS server for one package, with byte ranges, for the network tests.

Usage: ranged_server.py --cert PEM --key PEM --plan FILE --log FILE

Listens on 127.0.0.1 on a free port and prints the port on the first line of
stdout. The plan file is read again for every request; it holds a JSON object

  {"attempts": [ANSWER, ANSWER, ...],
   "control": "/path/to/control/file"}   # optional

A request for a path ending in ".zsync" is answered with the control file
(404 without one) and is no attempt. The Nth request to any other path is
answered by the Nth ANSWER (the last one for every later request):

  {"file": "/path/to/bytes",   # the package as it is now
   "etag": "\\"v1\\"",           # sent as ETag and compared with If-Range
   "last_modified": "...",      # sent as Last-Modified, compared likewise
   "ranges": true,              # honours "Range: bytes=N-" (default true)
   "rate": 1048576,             # about this many body bytes a second
   "drop_at": 12345,            # closes the connection abruptly at this offset
   "stall_at": 0,               # sends nothing more from this offset ...
   "stall_seconds": 9,          # ... for this long, then goes on
   "misplace_range": 100,       # names a range this many bytes off in Content-Range
   "excess": 1048576,           # bytes of junk after the ranges of a 206
   "several": "multipart"}      # how a request for several ranges is answered:
                                # "multipart" (multipart/byteranges), "first"
                                # (the first range alone) or "whole" (200)

Ranges are honoured (206 with Content-Range, or multipart/byteranges for
several) only when ranges are on, at least one of them lies within the file,
and If-Range, when sent, equals the ETag or Last-Modified; otherwise the whole
file comes with 200.

After each answer one JSON line is appended to the log:
  {"path": ..., "range": ..., "if_range": ..., "status": 200|206|404,
   "first": OFFSET, "sent": BYTES, "ranges": [[FIRST, LAST], ...], "wire": BYTES}
"sent" counts the bytes of the package sent, "wire" every byte of the body
(part heads and boundaries too), "first" is the first offset sent.

An answer's entry comes only once its body is sent or has failed, which may be
after the client has already given up on it. So that a reader can tell "no
entry yet" from "no request", one line per request is appended to FILE.begun
as soon as the request is read, before it is answered.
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

RANGE = re.compile(r"^(\d+)-(\d*)$")
BOUNDARY = "KORVEL_TEST_BOUNDARY"


def asked_ranges(header, size):
    """The ranges of a "bytes=..." header that lie within the file, clipped;
    None when the header is not one."""
    if not header or not header.startswith("bytes="):
        return None
    ranges = []
    for item in header[len("bytes="):].split(","):
        match = RANGE.match(item.strip())
        if not match:
            return None
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else size - 1
        if last < first:
            return None
        if first < size:
            ranges.append((first, min(last, size - 1)))
    return ranges


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with self.server.lock, open(self.server.log_path + ".begun", "a") as begun:
            begun.write(self.path + "\n")
        with open(self.server.plan_path) as f:
            plan = json.load(f)
        if self.path.split("?", 1)[0].endswith(".zsync"):
            return self.send_control(plan.get("control"))
        with self.server.lock:
            attempt = self.server.attempts
            self.server.attempts += 1
        answers = plan["attempts"]
        answer = answers[min(attempt, len(answers) - 1)]
        with open(answer["file"], "rb") as f:
            body = f.read()

        validators = [v for v in (answer.get("etag"), answer.get("last_modified")) if v]
        asked = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        ranges = asked_ranges(asked, len(body)) if answer.get("ranges", True) else None
        if ranges is not None and if_range is not None and if_range not in validators:
            ranges = None
        if ranges and len(ranges) > 1:
            several = answer.get("several", "multipart")
            if several == "first":
                ranges = ranges[:1]
            elif several == "whole":
                ranges = None
        if not ranges:
            ranges = None

        self.send_response(206 if ranges else 200)
        if answer.get("etag"):
            self.send_header("ETag", answer["etag"])
        if answer.get("last_modified"):
            self.send_header("Last-Modified", answer["last_modified"])
        if answer.get("ranges", True):
            self.send_header("Accept-Ranges", "bytes")
        sent = wire = 0
        if ranges and len(ranges) > 1:
            parts = []
            for first, last in ranges:
                head = ("\r\n--%s\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes %d-%d/%d\r\n\r\n"
                        % (BOUNDARY, first, last, len(body))).encode()
                parts.append(head + body[first:last + 1])
            payload = b"".join(parts) + ("\r\n--%s--\r\n" % BOUNDARY).encode() + b"x" * answer.get("excess", 0)
            self.send_header("Content-Type", "multipart/byteranges; boundary=" + BOUNDARY)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            try:
                rate = answer.get("rate")
                piece = max(1, int(rate) // 20) if rate else len(payload)
                for at in range(0, len(payload), piece):
                    self.wfile.write(payload[at:at + piece])
                    if rate:
                        self.wfile.flush()
                        time.sleep(0.05)
                sent, wire = sum(last - first + 1 for first, last in ranges), len(payload)
            except OSError:
                pass
        else:
            first, last = ranges[0] if ranges else (0, len(body) - 1)
            if ranges:
                shift = answer.get("misplace_range", 0)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (first + shift, last, len(body)))
            excess = answer.get("excess", 0) if ranges else 0
            self.send_header("Content-Length", str(last + 1 - first + excess))
            self.end_headers()
            try:
                sent = self.send_body(body[:last + 1] + b"x" * excess, first, answer)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError) as e:
                sent = getattr(e, "sent", 0)
            wire = sent
        self.log({"range": asked, "if_range": if_range, "status": 206 if ranges else 200,
                  "first": ranges[0][0] if ranges else 0, "sent": sent,
                  "ranges": ranges or [[0, len(body) - 1]], "wire": wire})

    def send_control(self, path):
        if not path:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return self.log({"status": 404, "first": 0, "sent": 0, "wire": 0})
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
            sent = len(body)
        except OSError:
            sent = 0
        self.log({"status": 200, "first": 0, "sent": sent, "wire": sent})

    def log(self, entry):
        with self.server.lock, open(self.server.log_path, "a") as log:
            log.write(json.dumps(dict(path=self.path, **entry)) + "\n")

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
