"""The windows under two real window managers, openbox and metacity, on the
test's display: the auxiliary windows have a title bar with a close button and
nothing else, stay above the workspace window whichever window is active, and
are reached with the manager's keyboard window cycling; the workspace window
keeps its minimum size."""

import re
import subprocess
import time
import unittest

from harness import DrivenApp, Home, WindowManager, choose, wait_for, window_geometry, window_ids, xdotool

# What a window manager offers for a window, as EWMH names it.
MOVE_AND_CLOSE = {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"}
NEVER_FOR_AUXILIARY = {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN"}
AUXILIARY = (("About", "About"), ("Check for Updates\u2026", "Check for Updates"))


def window_property(window_id, name):
    """The value of an X property of a window (of the root window for None)
    as xprop prints it, or None when the window does not have it."""
    out = subprocess.run(["xprop", *(["-root"] if window_id is None else ["-id", window_id]), name],
                         capture_output=True, text=True).stdout.strip()
    # "NAME(TYPE) = value", or "NAME(WINDOW): window id # 0x..., ..."
    found = re.match(r"[^(]+\([^)]*\)(?: = |: )(.*)", out)
    return found.group(1) if found else None


def allowed_actions(window_id):
    value = window_property(window_id, "_NET_WM_ALLOWED_ACTIONS")
    return None if value is None else {name.strip() for name in value.split(",")}


def frame_extents(window_id):
    """(left, right, top, bottom) of the frame the manager drew, or None."""
    value = window_property(window_id, "_NET_FRAME_EXTENTS")
    return None if value is None else tuple(int(v) for v in value.split(","))


def root_windows(name):
    """A window list of the root window (_NET_CLIENT_LIST_STACKING, ...) as ids."""
    return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", window_property(None, name) or "")]


def active_window():
    windows = root_windows("_NET_ACTIVE_WINDOW")
    return windows[0] if windows else None


def is_viewable(window_id):
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    return "IsViewable" in out


class UnderAWindowManager:
    """The tests; the classes below run them under each manager."""

    MANAGER = None
    # The key with which the manager moves the focus to the next window of
    # the active application.
    CYCLE_KEY = None

    @classmethod
    def setUpClass(cls):
        cls.addClassCleanup(WindowManager(cls.MANAGER).stop)

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.app = DrivenApp(self.home)
        self.addCleanup(self.app.quit)
        self.main = wait_for(lambda: window_ids("Korvel Workspace"), what="the workspace window")[0]

    def open(self, item, title):
        choose(item)
        wid = wait_for(lambda: window_ids(title), what=f"the {title} window")[0]
        wait_for(lambda: active_window() == int(wid), what=f"the {title} window to be active")
        return wid

    def click_workspace(self):
        """Clicks the workspace page beside the centred auxiliary windows."""
        x, y, _, _ = window_geometry(self.main)
        xdotool("mousemove", str(x + 60), str(y + 200), "click", "1")
        wait_for(lambda: active_window() == int(self.main), what="the workspace window to be active")

    def assert_above_the_workspace(self, wid):
        self.assertTrue(is_viewable(wid))
        stacking = root_windows("_NET_CLIENT_LIST_STACKING")
        self.assertGreater(stacking.index(int(wid)), stacking.index(int(self.main)))

    def test_auxiliary_windows_have_a_title_bar_to_move_and_close_them_and_nothing_more(self):
        for item, title in AUXILIARY:
            with self.subTest(title):
                wid = self.open(item, title)
                actions = wait_for(lambda: allowed_actions(wid), what="the allowed actions")
                self.assertLessEqual(MOVE_AND_CLOSE, actions)
                self.assertEqual(actions & NEVER_FOR_AUXILIARY, set())
                # A frame with a title bar above the window.
                _, _, top, _ = wait_for(lambda: frame_extents(wid), what="the frame extents")
                self.assertGreaterEqual(top, 15)

                # Asked to minimize anyway, the manager leaves both windows on screen.
                self.ask_to_minimize(wid)
                time.sleep(0.5)
                self.assertEqual((is_viewable(wid), is_viewable(self.main)), (True, True))

                # The manager's close (Alt+F4 in both) closes it, and only it.
                xdotool("windowactivate", "--sync", wid)
                xdotool("key", "alt+F4")
                wait_for(lambda: not window_ids(title), what=f"the {title} window to close")
                self.assertTrue(is_viewable(self.main))

    def test_auxiliary_windows_stay_above_the_workspace_and_are_reached_by_the_keyboard(self):
        other = subprocess.Popen(["xlogo", "-geometry", "200x200+20+20"], stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.terminate)
        xlogo = wait_for(lambda: window_ids("xlogo"), what="another application's window")[0]
        for item, title in AUXILIARY:
            with self.subTest(title):
                wid = self.open(item, title)
                # The workspace window active: the auxiliary window stays above it.
                self.click_workspace()
                self.assert_above_the_workspace(wid)

                # The manager's window cycling reaches it from the workspace
                # window, the one active before it.
                xdotool("keydown", "alt", "key", self.CYCLE_KEY, "keyup", "alt")
                wait_for(lambda: active_window() == int(wid), what=f"Alt+{self.CYCLE_KEY} to reach the {title} window")

                # Another application active: the window is still shown, above the workspace.
                xdotool("mousemove", "100", "100", "click", "1")
                wait_for(lambda: active_window() == int(xlogo), what="the other application to be active")
                self.assert_above_the_workspace(wid)

    def test_the_workspace_window_keeps_its_minimum_size(self):
        self.assertIn("_NET_WM_ACTION_MINIMIZE", wait_for(lambda: allowed_actions(self.main), what="allowed actions"))
        xdotool("windowsize", self.main, "300", "200")
        time.sleep(0.5)
        _, _, width, height = window_geometry(self.main)
        self.assertGreaterEqual(width, 1024)
        self.assertGreaterEqual(height, 640)


class UnderOpenbox(UnderAWindowManager, unittest.TestCase):
    MANAGER = "openbox"
    CYCLE_KEY = "Tab"

    def ask_to_minimize(self, wid):
        # Openbox has no key for it; a pager's request.
        xdotool("windowminimize", wid)


class UnderMetacity(UnderAWindowManager, unittest.TestCase):
    MANAGER = "metacity"
    # Alt+Tab switches between applications; Alt+F6 between the windows of one.
    CYCLE_KEY = "F6"

    def ask_to_minimize(self, wid):
        # Its minimize key, on the active window. (A pager's request it carries
        # out whatever the window allows; the window is kept out of taskbars.)
        xdotool("key", "super+h")


if __name__ == "__main__":
    unittest.main()
