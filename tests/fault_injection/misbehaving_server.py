"""An HTTPS server that misbehaves on purpose, for the fault-injection tests.

Usage: misbehaving_server.py --cert PEM --key PEM

Listens on 127.0.0.1 on a free port and prints the port on the first line of
stdout. Stateless: the path names the behaviour, the query its parameters.

  /file?path=P[&length=N]   serves file P; announces Content-Length N when
                            given (a wrong length), else the true one
  /drop?path=P&after=K      announces P's true length, sends K bytes, then
                            drops the connection
  /stall?path=P             announces P's true length, sends the headers and
                            then nothing, until the client goes away
  /stream?bytes=N[&announce=0]
                            streams N bytes (generated, never stored); without
                            announce=0 the length is announced
  /loop                     redirects to itself, forever
  /drip?path=P&every=S[&log=L]
                            announces P's true length and an ETag, then sends
                            one byte every S seconds; a Range from the byte
                            where an earlier answer broke is honoured (206);
                            with L, each request adds a line to file L
  /chunked?path=P           sends P as a chunked body without its last,
                            empty chunk, then drops the connection

Every behaviour ends by itself once the client has gone away.
"""

import http.server
import os
import select
import socket
import ssl
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tls_server import TlsServer, serve  # noqa: E402

CHUNK = b"\x5a" * (1 << 20)
STALL_LIMIT_SECONDS = 300


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        behaviour = getattr(self, "serve_" + url.path.strip("/"), None)
        if behaviour is None:
            self.send_error(404)
            return
        try:
            behaviour(query)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass  # the client went away: that ends every behaviour

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.flush()

    def serve_file(self, query):
        with open(query["path"], "rb") as f:
            body = f.read()
        self.head(200, int(query.get("length", len(body))))
        self.wfile.write(body)

    def serve_drop(self, query):
        with open(query["path"], "rb") as f:
            body = f.read()
        self.head(200, len(body))
        self.wfile.write(body[: int(query["after"])])
        self.wfile.flush()
        # An abrupt end: no TLS close_notify, the socket just goes.
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def serve_stall(self, query):
        self.head(200, os.path.getsize(query["path"]))
        deadline = time.monotonic() + STALL_LIMIT_SECONDS
        raw = self.connection
        while time.monotonic() < deadline:
            readable, _, _ = select.select([raw], [], [], 0.5)
            if readable and not raw.recv(1):
                return

    def serve_stream(self, query):
        remaining = int(query["bytes"])
        self.head(200, remaining if query.get("announce", "1") != "0" else None)
        while remaining > 0:
            piece = CHUNK if remaining >= len(CHUNK) else CHUNK[:remaining]
            self.wfile.write(piece)
            remaining -= len(piece)

    def serve_drip(self, query):
        with open(query["path"], "rb") as f:
            body = f.read()
        if "log" in query:
            with open(query["log"], "a") as log:
                log.write(self.headers.get("Range", "whole") + "\n")
        first = 0
        asked = self.headers.get("Range", "")
        if asked.startswith("bytes=") and asked.endswith("-"):
            first = int(asked[len("bytes="):-1])
            self.head(206, len(body) - first,
                      [("ETag", '"drip"'), ("Content-Range", f"bytes {first}-{len(body) - 1}/{len(body)}")])
        else:
            self.head(200, len(body), [("ETag", '"drip"')])
        for at in range(first, len(body)):
            self.wfile.write(body[at:at + 1])
            self.wfile.flush()
            time.sleep(float(query["every"]))

    def serve_chunked(self, query):
        with open(query["path"], "rb") as f:
            body = f.read()
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for at in range(0, len(body), 4096):
            piece = body[at:at + 4096]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def serve_loop(self, query):
        self.head(302, 0, [("Location", self.path)])


class Server(TlsServer):
    def __init__(self, context):
        super().__init__(Handler, context)


def main():
    serve(lambda context, args: Server(context))


if __name__ == "__main__":
    sys.exit(main())
