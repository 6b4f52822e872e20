"""How the application ends while an update check hangs: an endpoint that takes
the connection and never answers must not hold the ending up."""

import socket
import threading
import unittest

from harness import DrivenApp, Home, choose, wait_for, window_ids

# The update check gives up on its own after this many seconds.
REQUEST_TIMEOUT = 8.0


class HangingEndpoint:
    """A TCP server on 127.0.0.1 that accepts connections and never answers."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen()
        self.port = self.socket.getsockname()[1]
        self.accepted = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def close(self):
        for connection in self.accepted:
            connection.close()
        self.socket.close()


class EndingWithAHangingCheck(unittest.TestCase):
    def setUp(self):
        self.endpoint = HangingEndpoint()
        self.addCleanup(self.endpoint.close)
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.home.write_settings({"endpoints": [f"https://127.0.0.1:{self.endpoint.port}/latest.json"]})

    def start(self):
        app = DrivenApp(self.home)
        self.addCleanup(app.quit)
        # The status bar's automatic check reaches the endpoint and waits there.
        wait_for(lambda: self.endpoint.accepted, 30, what="the automatic check to reach the endpoint")
        return app

    def test_exit_and_closing_the_last_window_do_not_wait_for_the_check(self):
        for how in ("Exit", "closing the window"):
            with self.subTest(how):
                app = self.start()
                if how == "Exit":
                    choose("Exit")
                else:
                    app.driver.close()
                # Long before the request's own timeout could free the application.
                self.assertEqual(app.exit_code(timeout=REQUEST_TIMEOUT / 2), 0)
                self.assertEqual(window_ids("Korvel Workspace"), [])
                self.endpoint.accepted.clear()


if __name__ == "__main__":
    unittest.main()
