"""The windows under a real window manager (openbox on the test's display):
what the manager may do with the auxiliary windows, and the workspace window's
minimum size."""

import os
import subprocess
import time
import unittest

from harness import DrivenApp, Home, choose, wait_for, window_geometry, window_ids, xdotool

# What a window manager offers for a window, as EWMH names it.
MOVE_AND_CLOSE = {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"}
NEVER_FOR_AUXILIARY = {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"}


def allowed_actions(window_id):
    out = subprocess.run(["xprop", "-id", window_id, "_NET_WM_ALLOWED_ACTIONS"],
                         capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    return {name.strip() for name in out.split("=", 1)[1].split(",")}


def is_viewable(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    return "IsViewable" in out


class UnderAWindowManager(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        cls.addClassCleanup(cls._stop_manager)
        # The manager has taken the screen once it names itself on the root window.
        wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout,
            what="openbox to manage the screen")

    @classmethod
    def _stop_manager(cls):
        cls.manager.terminate()
        cls.manager.wait(10)

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.app = DrivenApp(self.home)
        self.addCleanup(self.app.quit)
        self.main = wait_for(lambda: window_ids("Korvel Workspace"), what="the workspace window")[0]

    def test_auxiliary_windows_can_only_be_moved_and_closed(self):
        for item, title in (("About", "About"), ("Check for Updates\u2026", "Check for Updates")):
            with self.subTest(title):
                choose(item)
                wid = wait_for(lambda: window_ids(title), what=f"the {title} window")[0]
                actions = wait_for(lambda: allowed_actions(wid), what="the allowed actions")
                self.assertLessEqual(MOVE_AND_CLOSE, actions)
                self.assertEqual(actions & NEVER_FOR_AUXILIARY, set())

                # Asked to minimize anyway, the manager leaves both windows on screen.
                xdotool("windowminimize", wid)
                time.sleep(0.5)
                self.assertTrue(is_viewable(wid))
                self.assertTrue(is_viewable(self.main))

    def test_the_workspace_window_keeps_its_minimum_size(self):
        self.assertIn("_NET_WM_ACTION_MINIMIZE", wait_for(lambda: allowed_actions(self.main), what="allowed actions"))
        xdotool("windowsize", self.main, "300", "200")
        time.sleep(0.5)
        _, _, width, height = window_geometry(self.main)
        self.assertGreaterEqual(width, 1024)
        self.assertGreaterEqual(height, 640)


if __name__ == "__main__":
    unittest.main()
