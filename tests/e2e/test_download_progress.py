"""The download's progress bar in the real engine: the check-for-updates
window shows a determinate bar that moves while a slow package arrives."""

import json
import os
import unittest

from harness import SharedAppTestCase, choose, wait_for

UPDATES = "Check for Updates"
PACKAGE_BYTES = 3 << 20

# The bar's state in the updates window, or None while there is none.
BAR = """const bar = document.querySelector('.update-prompt [role="progressbar"]');
    if (!bar) return null;
    const indicator = bar.querySelector('.update-progress-indicator');
    return {now: bar.getAttribute('aria-valuenow'), max: bar.getAttribute('aria-valuemax'),
            width: indicator.getBoundingClientRect().width,
            track: bar.querySelector('.update-progress').getBoundingClientRect().width}"""


class DownloadProgress(SharedAppTestCase):
    # Filled in setUpClass: the manifest offers 9.9.9, whose package comes at
    # about 512 KiB/s (some 6 s). Its signature is not the application's, so
    # the download ends refused; the bar is what this is about.
    ROUTES = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        package = os.path.join(cls.server.dir, "package.bin")
        with open(package, "wb") as f:
            f.write(b"\x7fELF" + bytes(PACKAGE_BYTES - 4))
        manifest = {"version": "9.9.9", "notes": "Slow one",
                    "platforms": {"linux-x86_64-appimage": {"url": cls.server.url("/Korvel.AppImage"),
                                                             "signature": "c2lnbmF0dXJl"}}}
        cls.server.set_routes({"/latest.json": {"body": json.dumps(manifest)},
                               "/Korvel.AppImage": {"body_file": package, "rate": 512 * 1024}})

    def test_the_bar_moves_while_the_package_arrives(self):
        choose("Check for Updates\u2026")
        self.app.switch_to(UPDATES)
        bar = lambda: self.driver.execute_script(BAR)
        wait_for(lambda: (bar() or {}).get("now") not in (None, "0"), timeout=30, what="a determinate bar")
        first = bar()
        self.assertEqual(first["max"], str(PACKAGE_BYTES))
        wait_for(lambda: bar() is not None and int(bar()["now"]) > int(first["now"]) + (256 << 10),
                 timeout=30, what="the bar to move on")
        later = bar()
        self.assertGreater(later["width"], first["width"])
        self.assertLessEqual(later["width"], later["track"] + 0.5)
        # When the package is in (and refused for its signature), the bar goes.
        wait_for(lambda: bar() is None, timeout=60, what="the bar to go")


if __name__ == "__main__":
    unittest.main()
