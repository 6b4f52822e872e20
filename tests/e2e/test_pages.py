"""The three pages in the real engine, inside the real application: what each
shows, the coming-soon notice that the menu opens, the check-for-updates
window against a local update server, and Escape in the about window."""

import unittest

from selenium.common.exceptions import NoSuchWindowException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from harness import SharedAppTestCase, choose, wait_for, window_ids, xdotool

MAIN, UPDATES, ABOUT = "Korvel Workspace", "Check for Updates", "About"
CHECKING, CURRENT = "Checking for updates\u2026", "You are up to date."

# What the coming-soon notice looks like in the page: every dialog, open or not.
NOTICES = """return [...document.querySelectorAll('dialog')].map((d) => ({
    open: d.open, label: d.getAttribute('aria-label'), heading: d.querySelector('h2')?.textContent,
    modal: d.matches(':modal')}))"""


class Pages(SharedAppTestCase):
    """One app run shared by the tests; each leaves the windows as it found them."""

    # A slow "no update": long enough to see the page waiting for it.
    ROUTES = {"/latest.json": {"status": 204, "delay": 3}}

    def setUp(self):
        self.app.switch_to(MAIN)

    def press_escape(self, window_title):
        # The key goes where the keyboard focus is. Without a window manager nothing
        # gives a window the focus back once a menu has closed, so the test does,
        # as a click into the window would.
        xdotool("windowfocus", "--sync", window_ids(window_title)[0])
        wait_for(lambda: self.driver.execute_script("return document.hasFocus()"), what="the page to have the focus")
        try:
            ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        except NoSuchWindowException:
            pass  # the key closed the window before the driver was done with it

    def test_the_workspace_shows_its_greeting_and_status_bar(self):
        self.assertEqual(self.driver.title, "Korvel Workspace")
        self.assertEqual(self.app.text_of(".hello-line"), "Hello, world.")
        self.assertEqual(self.app.text_of("h1.hello-title"), "Korvel Workspace")
        bar = self.driver.execute_script("""
            const bar = document.querySelector('footer[role="contentinfo"]');
            const box = bar.getBoundingClientRect();
            return {label: bar.getAttribute('aria-label'), bottom: box.bottom, height: box.height,
                    page: window.innerHeight,
                    security: bar.querySelector('button[aria-label="Encrypted on this device"]') !== null,
                    toolbar: bar.querySelector('[role="toolbar"]').getAttribute('aria-label')}""")
        self.assertEqual(bar["label"], "Application status")
        self.assertEqual(bar["toolbar"], "Status")
        self.assertTrue(bar["security"])
        # Along the bottom edge of the window, and visible.
        self.assertGreater(bar["height"], 0)
        self.assertAlmostEqual(bar["bottom"], bar["page"], delta=1)

    def test_the_document_items_open_one_coming_soon_notice_that_escape_closes(self):
        choose("Open Korvel from Folder\u2026")
        wait_for(lambda: self.driver.execute_script(NOTICES), what="the coming-soon notice")
        choose("Open Recent\u2026 (coming soon)")
        notices = self.driver.execute_script(NOTICES)
        self.assertEqual(notices, [{"open": True, "label": "Coming soon", "heading": "Coming soon", "modal": True}])

        self.press_escape(MAIN)
        wait_for(lambda: self.driver.execute_script(NOTICES) == [], what="the notice to go")

        # A further choice opens it again; its Close button closes it too.
        choose("Import Korvel\u2026 (coming soon)")
        wait_for(lambda: len(self.driver.execute_script(NOTICES)) == 1, what="the notice again")
        self.driver.execute_script("document.querySelector('dialog .update-actions button').click()")
        wait_for(lambda: self.driver.execute_script(NOTICES) == [], what="the notice to go")

    def test_the_updates_window_checks_and_finds_nothing_new(self):
        choose("Check for Updates\u2026")
        self.app.switch_to(UPDATES)
        try:
            line = lambda: self.app.text_of(".update-copy")
            wait_for(lambda: line() == CHECKING, what="the checking line")
            wait_for(lambda: line() == CURRENT, timeout=30, what="the up-to-date line")
            # Chosen again, the window checks again.
            choose("Check for Updates\u2026")
            wait_for(lambda: line() == CHECKING, what="the checking line again")
            wait_for(lambda: line() == CURRENT, timeout=30, what="the up-to-date line again")
            self.assertIsNone(self.app.text_of(".update-notes"))
            self.assertIn("/latest.json", self.server.requests())
        finally:
            self.press_escape(UPDATES)
            wait_for(lambda: not window_ids(UPDATES), what="the updates window to close")

    def test_the_about_window_says_hello_and_closes_on_escape(self):
        choose("About")
        self.app.switch_to(ABOUT)
        self.assertEqual(self.app.text_of("h1.about-line"), "Hello World")
        self.assertEqual(self.driver.execute_script("return document.querySelector('main').getAttribute('aria-label')"),
                         "About")
        self.press_escape(ABOUT)
        wait_for(lambda: not window_ids(ABOUT), what="the about window to close")
        self.assertEqual(len(window_ids(MAIN)), 1)
        self.assertEqual(len(self.driver.window_handles), 1)


if __name__ == "__main__":
    unittest.main()
