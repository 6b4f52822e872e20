"""The workspace window in the engine's default rendering mode (as a user's
`make run` has it, without the variables the other real-engine tests set), with
and without a window manager: a menu opened with the mouse or with F10 and
closed with Escape leaves nothing where it was, neither at once nor seconds
later."""

import struct
import subprocess
import time
import unittest

from harness import (DrivenApp, Home, WindowManager, default_rendering, visible_windows, wait_for,
                     window_geometry, window_ids, xdotool)

# How a user opens each menu: (what, the xdotool commands given the window's
# position, each of which shows another menu).
OPENINGS = (
    ("File by a click", lambda x, y: [("mousemove", str(x + 18), str(y + 12), "click", "1")]),
    ("Help by a click", lambda x, y: [("mousemove", str(x + 58), str(y + 12), "click", "1")]),
    ("File by F10", lambda x, y: [("key", "F10")]),
    ("Help by F10", lambda x, y: [("key", "F10"), ("key", "Right")]),
)
# How long after the menu has closed the window is looked at again.
SECONDS_LATER = 3


def window_picture(window_id):
    """The pixels of an X window, one bytes object per row, from xwd."""
    data = subprocess.run(["xwd", "-id", window_id, "-silent"], check=True, capture_output=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, height, bits_per_pixel, bytes_per_line, ncolors = header[0], header[5], header[11], header[12], header[19]
    assert bits_per_pixel == 32, header
    start = header_size + ncolors * 12
    return [data[start + row * bytes_per_line:start + (row + 1) * bytes_per_line] for row in range(height)]


def crop(picture, x, y, width, height):
    return [row[x * 4:(x + width) * 4] for row in picture[y:y + height]]


def differing_pixels(first, second):
    return sum(a[i:i + 4] != b[i:i + 4] for a, b in zip(first, second) for i in range(0, len(a), 4))


def painted(picture):
    """Whether the page shows: before it paints, the view is all one colour
    below the menu bar."""
    view = picture[40:]
    uniform = view[0][:4] * (len(view[0]) // 4)
    return any(row != uniform for row in view)


class ClosedMenusLeaveNoTrace:
    """The test; the classes below run it without and with a window manager."""

    MANAGER = None

    def setUp(self):
        if self.MANAGER:
            self.addCleanup(WindowManager(self.MANAGER).stop)
        self.home = Home()
        self.addCleanup(self.home.cleanup)
        self.app = DrivenApp(self.home, env=default_rendering(self.home.env()))
        self.addCleanup(self.app.quit)
        wait_for(lambda: self.app.driver.execute_script("return document.querySelector('#app').children.length > 0"),
                 what="the page to mount")

    def test_the_page_where_a_closed_menu_was_looks_as_before(self):
        wid = wait_for(lambda: window_ids("Korvel Workspace"), what="the workspace window")[0]
        pid = xdotool("getwindowpid", wid)
        x, y, _, _ = window_geometry(wid)
        for opening, commands in OPENINGS:
            with self.subTest(opening):
                # Away from the menu bar, so that nothing is highlighted, with
                # the keyboard on the workspace window.
                xdotool("mousemove", str(x + 600), str(y + 600))
                xdotool("windowfocus", "--sync", wid)
                before = self.still_picture(wid)
                before_windows = visible_windows(pid)
                shown = set()
                for command in commands(x, y):
                    xdotool(*command)
                    previous = shown
                    shown = wait_for(lambda: (visible_windows(pid) - before_windows) - previous,
                                     what="the menu to open")
                popup = shown.pop()
                mx, my, mw, mh = window_geometry(popup)
                xdotool("key", "Escape")
                wait_for(lambda: not visible_windows(pid) - before_windows, what="the menu to close")
                xdotool("mousemove", str(x + 600), str(y + 600))

                # Where the menu was, the page shows again what it showed
                # before, and still does seconds later.
                where = (mx - x, my - y, mw, mh)
                expected = crop(before, *where)
                wait_for(lambda: crop(window_picture(wid), *where) == expected, 5,
                         what="the page to be painted where the menu was")
                time.sleep(SECONDS_LATER)
                later = crop(window_picture(wid), *where)
                self.assertEqual(differing_pixels(later, expected), 0,
                                 f"{SECONDS_LATER} s after the menu closed, of the {mw} x {mh} pixels it covered")

    def still_picture(self, window_id):
        """What the window shows once the page has painted and stopped changing."""
        def settled():
            first = window_picture(window_id)
            time.sleep(0.3)
            return first if painted(first) and first == window_picture(window_id) else None
        return wait_for(settled, 60, what="a still page")


class WithoutAWindowManager(ClosedMenusLeaveNoTrace, unittest.TestCase):
    pass


class UnderOpenbox(ClosedMenusLeaveNoTrace, unittest.TestCase):
    MANAGER = "openbox"


if __name__ == "__main__":
    unittest.main()
