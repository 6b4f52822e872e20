"""The notice of a version that was put back after a newer one could not start,
under openbox in the engine's default rendering mode: the status bar shows and
announces it, a click on its Dismiss button removes it for good while the
failed version stays blocked; the Check for Updates window, with its heading,
offers to try that version again, which unblocks it and checks at once, and the
keyboard focus then waits on what the user does next."""

import json
import os
import time
import unittest

from frames import Screen
from harness import Home, UpdateServer, choose, default_rendering, start_driven_app, start_window_manager, \
    wait_for, window_geometry, window_ids, xdotool

WORKSPACE = "Korvel Workspace"
UPDATES = "Check for Updates"
NOTICE = "Version 0.3.0 could not start. Korvel Workspace went back to the version you had."
RETRY = "Try version 0.3.0 again"
CURRENT = "You are up to date."
REJECTED = "Version 0.3.0 did not pass the signature check. This update was not installed."
# Written by the watcher that put 0.2.0, the version of this build, back.
ROLLED_BACK = {"versions": ["0.3.0"], "notice": {"failed": "0.3.0", "restored": "0.2.0"}}

# Where an element of the current page is, in the page's own pixels.
BOX = """const e = document.querySelector(arguments[0]);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return {x: r.x, y: r.y, width: r.width, height: r.height, pageWidth: innerWidth, pageHeight: innerHeight}"""

HOVERED = "const e = document.querySelector(arguments[0]); return e !== null && e.matches(':hover')"

# The update part of the status bar: the notice, what its live region holds,
# whether the notice is what the page shows at the notice's place, and the
# indicator's own line.
BAR = """const updates = document.querySelector('.status-updates');
    const notice = updates.querySelector('.status-notice');
    const restored = notice.querySelector('.status-restored');
    const box = restored ? restored.getBoundingClientRect() : null;
    const top = box ? document.elementFromPoint(box.x + 2, box.y + box.height / 2) : null;
    const note = updates.querySelector('.status-note');
    return {notice: restored ? restored.textContent : null,
            live: notice.getAttribute('role'), announced: notice.textContent,
            onTop: top !== null && restored.contains(top),
            dismiss: notice.querySelector('button.status-dismiss') ? notice.querySelector('button').textContent : null,
            line: note ? note.textContent : ''}"""

# The Check for Updates window: its headings, the notice with its buttons, the
# status line, and where the keyboard focus is.
PROMPT = """const prompt = document.querySelector('main.update-prompt');
    if (!prompt) return null;
    const notice = prompt.querySelector('.update-notice');
    const restored = notice.querySelector('.update-restored');
    const line = prompt.querySelector('.update-copy');
    const focused = document.activeElement;
    return {headings: [...document.querySelectorAll('h1')].map((e) => e.textContent),
            notice: restored ? restored.textContent : null, noticeLive: notice.getAttribute('role'),
            buttons: [...notice.querySelectorAll('button')].map((b) => b.textContent),
            line: line.textContent, lineLive: line.getAttribute('role'),
            focused: focused ? {className: focused.className, text: focused.textContent} : null,
            hasFocus: document.hasFocus()}"""


class RollbackNotice(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_window_manager(cls)
        cls.server = UpdateServer()
        cls.addClassCleanup(cls.server.stop)
        # The version that could not start, offered again; once downloaded it is refused.
        cls.server.set_routes(cls.server.unsigned_release("0.3.0", "Faster search.", 64 << 10))

    def make_home(self, automatic=True):
        home = Home()
        self.addCleanup(home.cleanup)
        home.write_settings({"endpoints": [self.server.url("/latest.json")], "automaticUpdates": automatic})
        self.failed_updates = os.path.join(home.config_dir, "failed-updates.json")
        with open(self.failed_updates, "w") as f:
            json.dump(ROLLED_BACK, f)
        return home

    def start(self, home):
        self.app = start_driven_app(self, home, default_rendering(home.env(SSL_CERT_FILE=self.server.ca_file)))

    def record(self):
        with open(self.failed_updates) as f:
            return json.load(f)

    def bar(self):
        return self.app.script_in(WORKSPACE, BAR)

    def prompt(self):
        return self.app.script_in(UPDATES, PROMPT)

    def click(self, title, selector):
        """Clicks the element `selector` of the window titled `title` with the
        mouse, once the pointer is seen to be over it."""
        x, y, width, height = self.on_screen(title, selector)
        left, top, _, _ = window_geometry(window_ids(title)[0])
        xdotool("mousemove", str(left + x + width // 2), str(top + y + height // 2))
        wait_for(lambda: self.app.script_in(title, HOVERED, selector), what=f"the pointer over {selector}")
        xdotool("click", "1")

    def on_screen(self, title, selector):
        """(x, y, width, height) of the element `selector` of the window titled `title`,
        in the window's pixels. The page fills the window below its menu bar, if it has one."""
        box = self.app.script_in(title, BOX, selector)
        self.assertIsNotNone(box, selector)
        _, _, width, height = window_geometry(window_ids(title)[0])
        return (round(width - box["pageWidth"] + box["x"]), round(height - box["pageHeight"] + box["y"]),
                round(box["width"]), round(box["height"]))

    def colours(self, title, area):
        """The colours that the window titled `title` shows on the screen in `area`."""
        screen = Screen()
        try:
            frame = screen.frame(int(window_ids(title)[0]))
            x, y, width, height = area
            return frame.colours(x, y, x + width, y + height, step=1)
        finally:
            screen.close()

    def requests_since(self, count):
        return self.server.requests()[count:]

    def test_the_workspace_notice_is_announced_and_a_click_dismisses_it_for_good(self):
        home = self.make_home()
        asked = len(self.server.requests())
        self.start(home)
        # The status bar's automatic check, 5 s after the start, does not
        # offer 0.3.0; once it is over the notice shows beside the empty line.
        wait_for(lambda: self.requests_since(asked), timeout=30, what="the automatic check")
        bar = wait_for(lambda: (lambda b: b if b["notice"] and b["line"] == "" else None)(self.bar()),
                       what="the notice after the check")
        self.assertEqual(bar["notice"], NOTICE)
        self.assertEqual(bar["dismiss"], "Dismiss")
        # It is what the page shows there, and its live region announces it.
        self.assertTrue(bar["onTop"])
        self.assertEqual(bar["live"], "status")
        self.assertIn(NOTICE, bar["announced"])
        self.assertEqual(self.requests_since(asked), ["/latest.json"])
        # On the screen its text is painted (a line of text shows many colours).
        area = self.on_screen(WORKSPACE, ".status-notice .status-restored")
        self.assertGreater(len(self.colours(WORKSPACE, area)), 8)

        self.click(WORKSPACE, ".status-notice button.status-dismiss")
        wait_for(lambda: self.bar()["notice"] is None, what="the notice to go")
        wait_for(lambda: self.record()["notice"] is None, what="the dismissal to be recorded")
        self.assertEqual(self.record()["versions"], ["0.3.0"])
        # And seconds later, still gone, with nothing left to announce.
        time.sleep(3)
        self.assertEqual(self.bar(), {"notice": None, "live": "status", "announced": "", "onTop": False,
                                      "dismiss": None, "line": ""})
        # Its place on the screen is plain again: no stale picture of it is left.
        self.assertLessEqual(len(self.colours(WORKSPACE, area)), 2)

        # The next start shows no notice, and its automatic check still does not offer 0.3.0.
        self.app.quit()
        asked = len(self.server.requests())
        self.start(home)
        wait_for(lambda: self.requests_since(asked), timeout=30, what="the automatic check of the next start")
        wait_for(lambda: self.bar()["line"] == "", what="the check to end")
        time.sleep(3)
        self.assertEqual(self.bar(), {"notice": None, "live": "status", "announced": "", "onTop": False,
                                      "dismiss": None, "line": ""})
        self.assertEqual(self.requests_since(asked), ["/latest.json"])
        self.assertEqual(self.record(), {"versions": ["0.3.0"], "notice": None})

    def test_check_for_updates_tries_the_failed_version_again_and_focuses_the_next_step(self):
        # Only the window checks, so every request the server sees is the window's.
        self.start(self.make_home(automatic=False))
        wait_for(lambda: self.bar()["notice"] == NOTICE, what="the notice in the status bar")
        asked = len(self.server.requests())
        choose("Check for Updates\u2026")
        # Its own check on opening leaves 0.3.0 out.
        prompt = wait_for(lambda: (lambda p: p if p and p["line"] == CURRENT else None)(self.prompt()),
                          what="the window's first answer")
        self.assertEqual(prompt["headings"], [UPDATES])
        self.assertEqual((prompt["notice"], prompt["noticeLive"]), (NOTICE, "status"))
        self.assertEqual(prompt["buttons"], [RETRY, "Dismiss"])
        self.assertEqual(self.requests_since(asked), ["/latest.json"])

        asked = len(self.server.requests())
        self.click(UPDATES, ".update-notice .update-actions button:first-child")
        # A loaded machine (the suite runs three tests a core) can take longer than usual.
        wait_for(lambda: self.record() == {"versions": [], "notice": None}, timeout=60,
                 what="0.3.0 to be unblocked")
        # The window asks the server at once and this time takes 0.3.0, which
        # fails its signature check once downloaded.
        prompt = wait_for(lambda: (lambda p: p if p["line"] == REJECTED else None)(self.prompt()), timeout=30,
                          what="the result of the new check")
        requests = self.requests_since(asked)
        self.assertEqual(requests[0], "/latest.json")
        self.assertIn("/Korvel.AppImage", requests)
        self.assertEqual((prompt["notice"], prompt["buttons"], prompt["lineLive"]), (None, [], "status"))
        # The keyboard is where the user acts next: on the way to check again.
        wait_for(lambda: self.prompt()["focused"]["className"] == "update-again", what="the focus on Check again")
        self.assertEqual(self.prompt()["focused"]["text"], "Check again")
        self.assertTrue(self.prompt()["hasFocus"])
        # The status bar followed: its notice went with the window's.
        self.assertIsNone(self.bar()["notice"])

        # And seconds later, still so in both views.
        time.sleep(3)
        prompt = self.prompt()
        self.assertEqual((prompt["line"], prompt["notice"], prompt["focused"]["className"]),
                         (REJECTED, None, "update-again"))
        self.assertEqual(self.bar()["notice"], None)
        self.assertEqual(self.record(), {"versions": [], "notice": None})


if __name__ == "__main__":
    unittest.main()
