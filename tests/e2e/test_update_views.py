"""What a user sees of an update, in both views, under openbox in the engine's
default rendering mode: a 40 MiB download that arrives slowly shows in the
status bar and in the Check for Updates window whichever of them started it,
and stays in the bar when the window closes; long release notes scroll on their
own below the status line and the progress bar; the automatic check can be
turned off in update-settings.json while Check for Updates still works; a
server that answers a broken manifest is not taken for being offline.

With KORVEL_SCREENSHOT_DIR set, both windows are saved there as XWD pictures
while the download runs, light and dark."""

import os
import subprocess
import time
import unittest

from frames import Screen
from harness import Home, UpdateServer, choose, default_rendering, start_driven_app, start_window_manager, \
    wait_for, window_ids, xdotool

WORKSPACE = "Korvel Workspace"
UPDATES = "Check for Updates"
PACKAGE_BYTES = 40 << 20
# Some 27 s for the package: time to open, look at and close the window, on a busy machine too.
RATE = 3 << 19
NOTES = "\n".join(f"{n}. A change that takes a line of its own in the release notes." for n in range(1, 61))
DOWNLOADING = "A new version is available and is being downloaded."
REJECTED = "Version 9.9.9 did not pass the signature check. This update was not installed."
UNAVAILABLE = "The update server did not send a usable answer. Check again later."

# The indicator in the status bar: its visible text, the download's bar and
# what it announces.
BAR = """const updates = document.querySelector('.status-updates');
    const bar = updates.querySelector('[role="progressbar"]');
    return {text: updates.querySelector('.status-note') ? updates.querySelector('.status-note').textContent : '',
            now: bar ? Number(bar.getAttribute('aria-valuenow')) : null,
            announced: updates.querySelector('.sr-only[role="status"]').textContent}"""

# The Check for Updates window: its lines, and whether each part is inside the
# window (the notes frame scrolls within it, the page itself does not).
PROMPT = """const prompt = document.querySelector('main.update-prompt');
    if (!prompt) return null;
    const text = (s) => prompt.querySelector(s) ? prompt.querySelector(s).textContent : null;
    const inside = (s) => {
      const e = prompt.querySelector(s);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    };
    const frame = prompt.querySelector('.update-notes-frame');
    const bar = prompt.querySelector('[role="progressbar"]');
    return {heading: text('h1'), running: text('.update-running'), line: text('.update-copy'),
            live: prompt.querySelector('.update-copy').getAttribute('role'),
            notes: text('.update-notes'), now: bar ? Number(bar.getAttribute('aria-valuenow')) : null,
            visible: {heading: inside('h1'), line: inside('.update-copy'), bar: inside('[role="progressbar"]'),
                      notes: inside('.update-notes-frame')},
            notesScroll: frame ? frame.scrollHeight > frame.clientHeight : null,
            notesAlign: frame ? getComputedStyle(frame).textAlign : null,
            pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
            focused: document.activeElement ? document.activeElement.className : null}"""


def painted_colours(title):
    """How many colours the window titled `title` shows (a window not painted shows one)."""
    screen = Screen()
    try:
        frame = screen.frame(int(window_ids(title)[0]))
        return len(frame.colours(0, 0, frame.width, frame.height))
    finally:
        screen.close()


def save_picture(title, name):
    """Saves the window titled `title` as KORVEL_SCREENSHOT_DIR/name.xwd, when that is set."""
    folder = os.environ.get("KORVEL_SCREENSHOT_DIR")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{name}.xwd"), "wb") as f:
            subprocess.run(["xwd", "-id", window_ids(title)[0], "-silent"], check=True, stdout=f)


class UpdateViews(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_window_manager(cls)
        cls.server = UpdateServer()
        cls.addClassCleanup(cls.server.stop)
        cls.server.set_routes({**cls.server.unsigned_release("9.9.9", NOTES, PACKAGE_BYTES, RATE),
                               "/broken.json": {"body": '{"version": "9.9.9", "platforms": '}})

    def start(self, settings, dark=False):
        home = Home()
        self.addCleanup(home.cleanup)
        home.write_settings(settings)
        env = default_rendering(home.env(SSL_CERT_FILE=self.server.ca_file))
        if dark:
            env["GTK_THEME"] = "Adwaita:dark"
        self.app = start_driven_app(self, home, env)
        self.driver = self.app.driver

    def bar(self):
        self.app.switch_to(WORKSPACE)
        return self.driver.execute_script(BAR)

    def prompt(self):
        self.app.switch_to(UPDATES)
        return self.driver.execute_script(PROMPT)

    def press(self, title, key):
        """Presses `key` in the window titled `title`, as the user would: the window first gets the focus."""
        xdotool("windowactivate", "--sync", window_ids(title)[0], "key", key)

    def assert_prompt_shows_the_download(self):
        prompt = wait_for(lambda: (lambda p: p if p and p["line"] == DOWNLOADING and p["now"] and p["running"] else None)(
            self.prompt()),
                          timeout=40, what="the window to show the download")
        self.assertEqual(prompt["heading"], UPDATES)
        self.assertEqual(prompt["running"], "You are running version 0.2.0.")
        self.assertEqual(prompt["live"], "status")
        self.assertEqual(prompt["notes"], NOTES)
        # However long the notes, the status line and the bar stay in the window; only the notes scroll.
        self.assertEqual(prompt["visible"], {"heading": True, "line": True, "bar": True, "notes": True})
        self.assertEqual((prompt["notesScroll"], prompt["pageScrolls"], prompt["notesAlign"]), (True, False, "left"))

    def follow_to_the_end_in_the_bar(self):
        """Closes the window by its Escape key; the bar goes on with the download and then names the version that failed."""
        before = self.bar()["now"]
        self.press(UPDATES, "Escape")
        wait_for(lambda: not window_ids(UPDATES), what="the window to close")
        wait_for(lambda: (self.bar()["now"] or 0) > before, timeout=30, what="the bar's download to move on")
        self.assertEqual(self.bar()["text"], "Downloading version 9.9.9")
        wait_for(lambda: self.bar()["text"] == REJECTED, timeout=90, what="the bar to name the failed version")
        # And seconds later, still.
        time.sleep(3)
        self.assertEqual(self.bar(), {"text": REJECTED, "now": None, "announced": REJECTED})

    def the_automatic_download_shows_in_both_views(self, scheme):
        self.start({"endpoints": [self.server.url("/latest.json")]}, dark=scheme == "dark")
        # The status bar's own check, 5 s after the start, finds 9.9.9 and downloads it.
        wait_for(lambda: (self.bar()["now"] or 0) > 0, timeout=30, what="the bar's download")
        self.assertEqual(self.bar()["text"], "Downloading version 9.9.9")
        choose("Check for Updates\u2026")
        # What the user sees of the window, and again seconds later: it is painted.
        wait_for(lambda: window_ids(UPDATES) and painted_colours(UPDATES) > 8, what="the window to be painted")
        time.sleep(2)
        self.assertGreater(painted_colours(UPDATES), 8)
        save_picture(UPDATES, f"updates-download-{scheme}")
        save_picture(WORKSPACE, f"workspace-download-{scheme}")
        self.assert_prompt_shows_the_download()
        self.follow_to_the_end_in_the_bar()

    def test_the_automatic_download_shows_in_both_views_and_stays_in_the_bar_light(self):
        self.the_automatic_download_shows_in_both_views("light")

    def test_the_automatic_download_shows_in_both_views_and_stays_in_the_bar_dark(self):
        self.the_automatic_download_shows_in_both_views("dark")

    def test_without_automatic_updates_only_the_window_checks_and_the_bar_follows_it(self):
        asked = len(self.server.requests())
        self.start({"endpoints": [self.server.url("/latest.json")], "automaticUpdates": False})
        time.sleep(8)
        self.assertEqual(self.bar()["text"], "")
        self.assertEqual(self.server.requests()[asked:], [])

        choose("Check for Updates\u2026")
        self.assert_prompt_shows_the_download()
        self.assertEqual(self.prompt()["visible"]["line"], True)
        wait_for(lambda: self.bar()["text"] == "Downloading version 9.9.9" and self.bar()["now"],
                 what="the bar to show the window's download")
        self.follow_to_the_end_in_the_bar()

    def test_a_broken_manifest_is_not_offline_and_can_be_checked_again(self):
        self.start({"endpoints": [self.server.url("/broken.json")], "automaticUpdates": False})
        choose("Check for Updates\u2026")
        prompt = wait_for(lambda: (lambda p: p if p and p["line"] == UNAVAILABLE else None)(self.prompt()),
                          what="the window's answer")
        # Focus starts on the way to try again.
        self.assertEqual(prompt["focused"], "update-again")
        self.assertEqual(self.app.invoke("check_for_update", {"manual": True}), {"ok": {"status": "unavailable"}})
        asked = len(self.server.requests())
        self.press(UPDATES, "Return")
        wait_for(lambda: len(self.server.requests()) > asked, what="a second check")
        wait_for(lambda: self.prompt()["line"] == UNAVAILABLE, what="the same answer again")


if __name__ == "__main__":
    unittest.main()
