"""Which window's page may call which command, in the real application: the
three windows send commands through their native message handler as the page
interface does, and the answers and the windows themselves are checked."""

import unittest

from harness import SharedAppTestCase, choose, wait_for, window_geometry, window_ids

MAIN, UPDATES, ABOUT = "Korvel Workspace", "Check for Updates", "About"
OPENED_BY = {UPDATES: "Check for Updates\u2026", ABOUT: "About"}


def refusal(command):
    return {"error": f"Command {command} not allowed by ACL"}


# Commands that would change a window (its size, place or state), create or
# destroy one, end the process, or save or restore geometry: no page may call
# any of them, so each is refused before anything looks for a handler.
WINDOW_CHANGING = [
    "window:set_size", "window:resize", "window:set_position", "window:set_min_size", "window:set_max_size",
    "window:set_resizable", "window:maximize", "window:unmaximize", "window:toggle_maximize", "window:minimize",
    "window:set_fullscreen", "window:center", "window:show", "window:hide", "window:create", "window:destroy",
    "webview:set_size", "process:exit", "window_state:save", "window_state:restore",
]


class Permissions(SharedAppTestCase):
    """One app run with all three windows open, shared by the tests; each test
    reopens a window that an earlier one closed."""

    ROUTES = {"/latest.json": {"status": 204}}

    def setUp(self):
        for title, item in OPENED_BY.items():
            if not window_ids(title):
                choose(item)
        for title in (MAIN, UPDATES, ABOUT):
            self.app.switch_to(title)

    def send(self, title, command, args=None):
        self.app.switch_to(title)
        return self.app.invoke(command, args)

    def test_commands_are_admitted_by_window(self):
        listen = {"event": "update-phase", "id": 90001}
        cases = [
            # window, command, arguments, admitted
            (ABOUT, "check_for_update", {"manual": True}, False),
            (ABOUT, "download_update", {}, False),
            (ABOUT, "install_update", {}, False),
            (ABOUT, "event:listen", listen, False),
            (ABOUT, "event:emit", {"event": "update-phase", "payload": None}, False),
            (ABOUT, "process:restart", {}, False),
            (ABOUT, "app:version", {}, False),
            (ABOUT, "confirm_start", {}, False),
            (UPDATES, "event:listen", listen, True),
            (UPDATES, "event:unlisten", listen, True),
            (UPDATES, "check_for_update", {"manual": True}, True),
            (UPDATES, "app:version", {}, True),
            (UPDATES, "read_update_settings", {}, True),
            (ABOUT, "read_update_settings", {}, False),
            (UPDATES, "confirm_start", {}, True),
            (MAIN, "event:listen", listen, True),
            (MAIN, "event:unlisten", listen, True),
            (MAIN, "check_for_update", {"manual": False}, True),
            (MAIN, "app:version", {}, True),
            (MAIN, "confirm_start", {}, True),
            (MAIN, "window:close", {}, False),
        ]
        for title, command, args, admitted in cases:
            with self.subTest(window=title, command=command):
                answer = self.send(title, command, args)
                if admitted:
                    self.assertIn("ok", answer)
                else:
                    self.assertEqual(answer, refusal(command))
        # What the admitted calls answered.
        self.assertEqual(self.send(MAIN, "app:version"), {"ok": "0.2.0"})
        self.assertEqual(self.send(MAIN, "read_update_settings"), {"ok": {"automaticUpdates": True}})
        self.assertEqual(self.send(MAIN, "confirm_start"), {"ok": {"status": "current"}})
        self.assertEqual(self.send(UPDATES, "check_for_update", {"manual": True}), {"ok": {"status": "upToDate"}})

    def test_the_workspace_page_cannot_close_its_window(self):
        # Whatever the message says about its sender, the window that sent it decides.
        for extra in ({}, {"window": ABOUT.lower()}, {"label": "updates", "webview": "updates"}):
            with self.subTest(extra=extra):
                self.app.switch_to(MAIN)
                answer = self.app.post_message({"command": "window:close", "args": {}, **extra})
                self.assertEqual(answer, refusal("window:close"))
        self.assertEqual(len(window_ids(MAIN)), 1)
        self.assertEqual(len(self.app.handles_titled(MAIN)), 1)

        # The about page may close its own window, and only its own. (Sent once
        # the script has returned: the page goes with its window.)
        self.app.switch_to(ABOUT)
        self.driver.execute_script("""setTimeout(() =>
            window.webkit.messageHandlers.korvel.postMessage({command: 'window:close', args: {}}), 50)""")
        wait_for(lambda: not window_ids(ABOUT), what="the about window to close")
        self.assertEqual([len(window_ids(t)) for t in (MAIN, UPDATES)], [1, 1])

    def test_no_page_can_change_its_window(self):
        windows = {title: window_ids(title)[0] for title in (MAIN, UPDATES, ABOUT)}
        before = {title: window_geometry(wid) for title, wid in windows.items()}
        args = {"width": 600, "height": 400, "x": 10, "y": 10, "label": "main", "flags": 7}
        for title in windows:
            for command in WINDOW_CHANGING:
                with self.subTest(window=title, command=command):
                    self.assertEqual(self.send(title, command, args), refusal(command))
        self.assertEqual({title: window_geometry(wid) for title, wid in windows.items()}, before)
        self.assertEqual(len(self.driver.window_handles), 3)

    def test_a_page_refused_the_update_check_shows_the_check_fallback(self):
        # The check-for-updates page, loaded in the about window: its check is
        # refused there and it shows the fallback's line, while the same page
        # in its own window hears from the server that all is up to date.
        self.app.switch_to(UPDATES)
        wait_for(lambda: self.app.text_of(".update-copy") == "You are up to date.", what="the up-to-date line")
        self.app.switch_to(ABOUT)
        try:
            self.driver.get("korvel://app/updates.html")
            wait_for(lambda: self.app.text_of(".update-copy") ==
                     "The update server did not send a usable answer. Check again later.",
                     what="the fallback line")
        finally:
            self.driver.get("korvel://app/about.html")
        self.app.switch_to(ABOUT)


if __name__ == "__main__":
    unittest.main()
