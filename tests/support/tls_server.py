"""What the local HTTPS test servers share: a threading HTTP server on
127.0.0.1 at a free port, TLS with the certificate named on the command line,
and the port printed on the first line of stdout for the test that started it."""

import argparse
import http.server
import ssl


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler, context):
        super().__init__(("127.0.0.1", 0), handler)
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake happens in the request's own thread, so a client that
        # stalls in it holds up nobody else.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # Clients that hang up mid-answer are what several tests are about.
        pass


def serve(make_server, *options):
    """Reads --cert, --key and the required `options` from the command line,
    makes the server with make_server(context, arguments), prints its port and
    serves until the process ends."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    for option in options:
        parser.add_argument(option, required=True)
    arguments = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server = make_server(context, arguments)
    print(server.server_address[1], flush=True)
    server.serve_forever()
