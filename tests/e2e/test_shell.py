"""The application shell in the real engine: start window, custom scheme,
navigation rules, content security policy, ending."""

import unittest

from harness import DrivenApp, Home, wait_for, window_geometry, window_ids


class StartWindow(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.app = DrivenApp(self.home)
        self.driver = self.app.driver

    def tearDown(self):
        self.app.quit()
        self.home.cleanup()

    def test_main_window_shows_the_workspace_page_centred(self):
        self.assertEqual(self.driver.title, "Korvel Workspace")
        self.assertEqual(self.driver.current_url, "korvel://app/index.html")
        wid = wait_for(lambda: window_ids("Korvel Workspace"), what="a visible main window")[0]
        x, y, width, height = window_geometry(wid)
        # The page area below the menu bar: the window is 1280 x 800 in all.
        self.assertEqual((width, height), (1280, 800))
        self.assertEqual((x, y), ((1920 - 1280) // 2, (1080 - 800) // 2))
        maximized = self.driver.execute_script("return window.outerWidth >= screen.availWidth")
        self.assertFalse(maximized)

    def test_pages_cannot_leave_the_app(self):
        for target in ("https://example.com/", "http://127.0.0.1:9/", "file:///etc/passwd"):
            self.driver.execute_script("location.href = arguments[0]", target)
            self.driver.execute_script("window.open(arguments[0])", target)
            wait_for(lambda: self.driver.execute_script("return document.readyState") == "complete")
            self.assertEqual(self.driver.current_url, "korvel://app/index.html")
            self.assertEqual(len(self.driver.window_handles), 1)

    def test_inline_script_is_blocked_by_the_policy(self):
        # The application's own scripts run.
        wait_for(lambda: self.driver.execute_script("return document.querySelector('#app').children.length > 0"),
                 what="the page to mount")
        ran = self.driver.execute_script("""
            window.__inlineRan = false;
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true';
            document.head.appendChild(s);
            return window.__inlineRan;""")
        self.assertFalse(ran)

    def test_closing_the_last_window_ends_with_0(self):
        self.driver.close()
        self.assertEqual(self.app.exit_code(), 0)


if __name__ == "__main__":
    unittest.main()
