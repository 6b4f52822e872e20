"""A plain HTTPS file server for the benchmarks: serves the files of one
directory, streamed in pieces with their Content-Length.

Usage: https_server.py --cert PEM --key PEM --root DIR
Prints its port (on 127.0.0.1) on the first line of stdout.
"""

import http.server
import os
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from tls_server import TlsServer, serve  # noqa: E402

PIECE = 4 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.join(self.server.root, os.path.basename(self.path.split("?", 1)[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        try:
            with open(path, "rb") as f:
                while True:
                    piece = f.read(PIECE)
                    if not piece:
                        break
                    self.wfile.write(piece)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


class Server(TlsServer):
    def __init__(self, context, root):
        super().__init__(Handler, context)
        self.root = root


def main():
    serve(lambda context, args: Server(context, args.root), "--root")


if __name__ == "__main__":
    sys.exit(main())
