"""The application built with the sanitizers (KORVEL_APP), in the real engine:
the auxiliary windows opened and closed again and again, a restart, and Exit.
Any report fails the run (see no_reports.sh)."""

import os
import sys
import unittest

from selenium.common.exceptions import WebDriverException

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../e2e"))
from harness import DrivenApp, Home, choose, visible_windows, wait_for, window_ids, xdotool  # noqa: E402

ROUNDS = 3


def web_processes(pid):
    """The pids of the engine processes that `pid` started."""
    found = set()
    for task in os.listdir(f"/proc/{pid}/task"):
        # A thread may end between the listing and the reading: it then has no children.
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found.update(f.read().split())
        except FileNotFoundError:
            pass
    return found


class SanitizedRun(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        # The sanitizers slow everything down, hence the generous waits below.
        self.app = DrivenApp(self.home)
        self.addCleanup(self.app.quit)
        self.driver = self.app.driver

    def test_windows_come_and_go_then_the_app_restarts_and_exits(self):
        main = self.driver.current_window_handle
        for _ in range(ROUNDS):
            for item, title in (("About", "About"), ("Check for Updates\u2026", "Check for Updates")):
                choose(item)
                self.app.switch_to(title)
                self.driver.close()
                wait_for(lambda: window_ids(title) == [], 60, what=f"the {title} window to close")
                self.driver.switch_to.window(main)

        # The wrapper's pid file names the shell; the window names the application.
        workspace = wait_for(lambda: window_ids("Korvel Workspace"), 60, what="the workspace window")[0]
        pid = xdotool("getwindowpid", workspace)
        engine = web_processes(pid)
        # Not waited for: the restart may come before the answer, and then the
        # driver loses the page it sent the script to.
        try:
            self.driver.execute_script(
                "window.webkit.messageHandlers.korvel.postMessage({command: 'process:restart', args: {}})")
        except WebDriverException:
            pass
        # The same process runs the application file again: new engine
        # processes, and a window of its own. (Window ids are no sign: a new
        # connection to the display may be given the ids of the old one.)
        wait_for(lambda: web_processes(pid) - engine and visible_windows(pid), 120,
                 what="the restarted application's window")
        wait_for(lambda: window_ids("Korvel Workspace"), 60, what="the restarted workspace window")
        choose("About")
        wait_for(lambda: window_ids("About"), 60, what="an about window after the restart")
        choose("Exit")
        self.assertEqual(self.app.exit_code(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
