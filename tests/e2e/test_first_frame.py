"""The workspace's first frame, as the X server shows it: the first image of
the window whose page area is more than a plain background already holds the
greeting and the status bar, in the system's colour scheme."""

import unittest

from frames import Screen
from harness import Home, PlainApp

# Everything below this line of the window is the web view (the menu bar is above).
PAGE_TOP = 40
STATUS_BAR_HEIGHT = 20


def luma(colour):
    r, g, b = colour
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def shows_more_than_background(frame):
    """True when the page area holds more than one colour: before that the
    window shows only a background (unpainted, the toolkit's or the page's)."""
    return len(frame.colours(0, PAGE_TOP, frame.width, frame.height, step=3)) > 1


class FirstFrame(unittest.TestCase):
    def setUp(self):
        # One connection for the whole test: the server resets when its last client leaves.
        self.screen = Screen()

    def tearDown(self):
        self.screen.close()

    def first_frame(self, **env):
        home = Home()
        app = PlainApp(home, env=home.env(**env))
        try:
            return self.screen.first_frame(shows_more_than_background)
        finally:
            app.quit()
            home.cleanup()

    def test_first_frame_holds_greeting_and_status_bar_in_the_system_scheme(self):
        for scheme, env, dark in (("light", {}, False), ("dark", {"GTK_THEME": "Adwaita:dark"}, True)):
            with self.subTest(scheme):
                frame = self.first_frame(**env)
                w, h = frame.width, frame.height
                background = frame.pixel(w - 8, PAGE_TOP + 20)
                self.assertEqual(luma(background) < 60, dark, f"page background {background}")

                # The greeting: strongly contrasting text on the left of the page.
                text = [c for c in frame.colours(0, PAGE_TOP, min(w, 600), h - STATUS_BAR_HEIGHT - 1)
                        if abs(luma(c) - luma(background)) > 100]
                self.assertTrue(text, "no greeting in the first frame")

                # The status bar: a 20-pixel band of its own colour along the bottom edge,
                # with its icons on it.
                bar = frame.pixel(w // 2, h - STATUS_BAR_HEIGHT // 2)
                self.assertNotEqual(bar, background, "no status bar in the first frame")
                self.assertEqual(frame.pixel(w // 2, h - STATUS_BAR_HEIGHT), bar)
                self.assertEqual(frame.pixel(w // 2, h - STATUS_BAR_HEIGHT - 1), background)
                icons = [c for c in frame.colours(0, h - STATUS_BAR_HEIGHT, 40, h, step=1)
                         if abs(luma(c) - luma(bar)) > 60]
                self.assertTrue(icons, "no icon in the status bar of the first frame")


if __name__ == "__main__":
    unittest.main()
