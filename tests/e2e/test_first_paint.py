"""The first paint of the workspace window with the system in the dark scheme:
from the moment the window is on screen, its page area never shows white."""

import struct
import subprocess
import time
import unittest

from harness import Home, PlainApp, window_geometry, window_ids

DARK_PAGE = (0x09, 0x09, 0x0B)
WHITE = (0xFF, 0xFF, 0xFF)


def pixels(window_id, points):
    """The (r, g, b) of each point of an X window, from xwd; nothing if the window is gone."""
    result = subprocess.run(["xwd", "-id", window_id, "-silent"], capture_output=True)
    if result.returncode != 0:
        return None
    data = result.stdout
    header = struct.unpack(">25I", data[:100])
    start = header[0] + header[19] * 12
    colours = []
    for x, y in points:
        offset = start + y * header[12] + x * 4
        b, g, r = data[offset], data[offset + 1], data[offset + 2]
        colours.append((r, g, b))
    return colours


class DarkFirstPaint(unittest.TestCase):
    def test_no_white_frame_before_the_dark_page(self):
        home = Home()
        self.addCleanup(home.cleanup)
        app = PlainApp(home, env=home.env(GTK_THEME="Adwaita:dark"))
        self.addCleanup(app.quit)

        deadline = time.monotonic() + 60
        wid = None
        while wid is None and time.monotonic() < deadline:
            found = window_ids("Korvel Workspace")
            wid = found[0] if found else None
        self.assertIsNotNone(wid, f"the workspace window did not appear; the app: {app.state()}")
        _, _, width, height = window_geometry(wid)
        # Below the menu bar and above the status bar, away from the page's text.
        points = [(width // 4, height // 4), (3 * width // 4, height // 2), (width // 2, 3 * height // 4)]

        seen = []
        while time.monotonic() < deadline:
            colours = pixels(wid, points)
            if colours is None:
                continue
            seen.append(colours)
            self.assertNotIn(WHITE, colours, f"frame {len(seen)} shows white after {seen}")
            if len(seen) >= 3 and all(frame == [DARK_PAGE] * len(points) for frame in seen[-3:]):
                return
        self.fail(f"the dark page never settled; last frames: {seen[-3:]}")


if __name__ == "__main__":
    unittest.main()
