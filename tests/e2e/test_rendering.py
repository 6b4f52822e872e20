"""The workspace window in the engine's default rendering mode (as a user's
`make run` has it, without the variables the other real-engine tests set):
nothing a closed menu covered stays on screen."""

import struct
import subprocess
import unittest

from harness import DrivenApp, Home, visible_windows, wait_for, window_geometry, window_ids, xdotool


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


def default_rendering(env):
    for name in ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"):
        env.pop(name, None)
    return env


class MenuInDefaultRendering(unittest.TestCase):
    def setUp(self):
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
        for submenu in range(2):
            with self.subTest(submenu=submenu):
                # Away from the menu bar, so that nothing is highlighted.
                xdotool("mousemove", str(x + 600), str(y + 600))
                before = self.still_picture(wid)
                before_windows = visible_windows(pid)
                xdotool("mousemove", str(x + 18 + 40 * submenu), str(y + 12), "click", "1")
                popup = wait_for(lambda: visible_windows(pid) - before_windows, what="the menu to open").pop()
                mx, my, mw, mh = window_geometry(popup)
                xdotool("key", "Escape")
                wait_for(lambda: popup not in visible_windows(pid), what="the menu to close")
                xdotool("mousemove", str(x + 600), str(y + 600))
                # Where the menu was, the page shows again what it showed before.
                where = (mx - x, my - y, mw, mh)
                wait_for(lambda: crop(window_picture(wid), *where) == crop(before, *where), 5,
                         what="the page to be painted where the menu was")

    def still_picture(self, window_id):
        """What the window shows once it has stopped changing."""
        def settled():
            first = window_picture(window_id)
            return first if first == window_picture(window_id) else None
        return wait_for(settled, what="a still page")


if __name__ == "__main__":
    unittest.main()
