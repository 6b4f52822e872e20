"""The workspace window's geometry across runs of the real application: what
the file holds after a run in which the user moved and resized the window, and
where the next run places it."""

import json
import os
import unittest

from harness import Home, PlainApp, choose, wait_for, window_geometry, window_ids, xdotool

MAIN = "Korvel Workspace"


class GeometryAcrossRuns(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.quit()
        self.home.cleanup()

    def start(self):
        app = PlainApp(self.home)
        self.apps.append(app)
        wid = wait_for(lambda: window_ids(MAIN), what="the workspace window")[0]
        return app, wid

    def settle(self, wid, geometry):
        wait_for(lambda: window_geometry(wid) == geometry, what=f"the window at {geometry}")

    def test_a_moved_and_resized_window_comes_back_where_it_was_left(self):
        app, wid = self.start()
        self.settle(wid, (320, 140, 1280, 800))
        # Nothing is written before the first exit, not even the folder.
        self.assertFalse(os.path.exists(self.home.config_dir))

        xdotool("windowsize", wid, "1100", "700")
        self.settle(wid, (320, 140, 1100, 700))
        xdotool("windowmove", wid, "150", "90")
        self.settle(wid, (150, 90, 1100, 700))
        # An auxiliary window open at exit is not remembered.
        choose("About")
        wait_for(lambda: window_ids("About"), what="the about window")
        choose("Exit")
        self.assertEqual(app.wait(), 0)

        with open(self.home.window_state_file) as f:
            text = f.read()
        self.assertEqual(text, (
            '{\n'
            '  "main": {\n'
            '    "width": 1100,\n'
            '    "height": 700,\n'
            '    "x": 150,\n'
            '    "y": 90,\n'
            '    "prev_x": 320,\n'
            '    "prev_y": 140,\n'
            '    "maximized": false,\n'
            '    "visible": true,\n'
            '    "decorated": true,\n'
            '    "fullscreen": false\n'
            '  }\n'
            '}\n'))

        app, wid = self.start()
        self.settle(wid, (150, 90, 1100, 700))
        choose("Exit")
        self.assertEqual(app.wait(), 0)
        with open(self.home.window_state_file) as f:
            record = json.load(f)["main"]
        self.assertEqual((record["x"], record["y"], record["width"], record["height"]), (150, 90, 1100, 700))

    def test_a_record_missing_a_member_is_ignored_as_a_whole(self):
        record = {"width": 1100, "height": 700, "x": 150, "y": 90, "prev_x": 150,
                  "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        os.makedirs(self.home.config_dir)
        with open(self.home.window_state_file, "w") as f:
            json.dump({"main": record}, f)

        app, wid = self.start()
        # The first-run placement: centred at the default size.
        self.settle(wid, (320, 140, 1280, 800))
        choose("Exit")
        self.assertEqual(app.wait(), 0)
        with open(self.home.window_state_file) as f:
            saved = json.load(f)
        self.assertEqual(list(saved), ["main"])
        self.assertEqual((saved["main"]["x"], saved["main"]["y"], saved["main"]["width"], saved["main"]["height"]),
                         (320, 140, 1280, 800))


if __name__ == "__main__":
    unittest.main()
