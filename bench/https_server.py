"""A plain HTTPS file server for the benchmarks: serves the files of one
directory, streamed in pieces with their Content-Length.

Usage: https_server.py --cert PEM --key PEM --root DIR
Prints its port (on 127.0.0.1) on the first line of stdout.
"""

import argparse
import http.server
import os
import ssl
import sys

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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context, root):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.root = root

    def get_request(self):
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True), address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(context, args.root)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
