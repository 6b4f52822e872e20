"""The native menu bar of the workspace window, operated with the mouse and the
keyboard through xdotool: ending the application and opening the auxiliary
windows."""

import unittest

from harness import DrivenApp, Home, choose, wait_for, window_geometry, window_ids


class MenuTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.app = DrivenApp(self.home)
        self.driver = self.app.driver
        self.main = self.driver.current_window_handle

    def tearDown(self):
        self.app.quit()
        self.home.cleanup()

    def open_windows(self, title):
        """The windows titled `title`, as the session and as X see them."""
        return len(self.app.handles_titled(title)), len(window_ids(title))

    def test_about_opens_one_fixed_size_window_however_often_it_is_chosen(self):
        choose("About")
        self.app.switch_to("About")
        self.assertEqual(self.driver.current_url, "korvel://app/about.html")
        wid = wait_for(lambda: window_ids("About"), what="a visible about window")[0]
        about = window_geometry(wid)
        self.assertEqual(about[2:], (420, 240))

        choose("About")
        choose("About")
        self.assertEqual(self.open_windows("About"), (1, 1))
        # The same window, left where it was.
        self.assertEqual(window_ids("About"), [wid])
        self.assertEqual(window_geometry(wid), about)

        # Closed, it is created afresh by the next choice.
        self.app.switch_to("About")
        self.driver.close()
        wait_for(lambda: self.open_windows("About") == (0, 0), what="the about window to close")
        self.driver.switch_to.window(self.main)
        choose("About")
        wait_for(lambda: self.open_windows("About") == (1, 1), what="a new about window")
        self.assertNotEqual(window_ids("About"), [wid])

    def test_check_for_updates_opens_the_updates_window(self):
        choose("Check for Updates\u2026")
        self.app.switch_to("Check for Updates")
        self.assertEqual(self.driver.current_url, "korvel://app/updates.html")
        wid = wait_for(lambda: window_ids("Check for Updates"), what="a visible updates window")[0]
        self.assertEqual(window_geometry(wid)[2:], (480, 360))
        choose("Check for Updates\u2026")
        self.assertEqual(self.open_windows("Check for Updates"), (1, 1))
        # The workspace window stays as it was.
        self.assertEqual(self.open_windows("Korvel Workspace"), (1, 1))

    def test_document_items_open_no_window(self):
        for label in ("Open Korvel from Folder\u2026", "Import Korvel\u2026 (coming soon)",
                      "Open Recent\u2026 (coming soon)"):
            with self.subTest(label):
                choose(label)
                self.assertEqual(len(self.driver.window_handles), 1)
                self.assertEqual(window_ids("About") + window_ids("Check for Updates"), [])

    def test_exit_ends_the_application_with_0(self):
        for opened in ((), ("About",), ("About", "Check for Updates\u2026")):
            with self.subTest(opened=opened):
                if opened:
                    # A fresh run for each case.
                    self.app.quit()
                    self.app = DrivenApp(self.home)
                    self.driver = self.app.driver
                for label in opened:
                    choose(label)
                wait_for(lambda: len(self.driver.window_handles) == 1 + len(opened), what="the windows to open")
                choose("Exit")
                self.assertEqual(self.app.exit_code(), 0)
                self.assertEqual(window_ids("Korvel Workspace") + window_ids("About"), [])


if __name__ == "__main__":
    unittest.main()
