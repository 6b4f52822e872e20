"""The road of an update that cannot start, through the real application: the
AppImage of the 0.2.0 build installs a 0.3.0 that exits at once, crashes with
SIGSEGV, hangs before any window, or opens its window but never loads its
page. Each time the watcher left behind by 0.2.0 puts the 0.2.0 AppImage back
and starts it; that version says which version could not start, is not
offered 0.3.0 again, and installs a 0.4.0 that starts well and leaves no
previous file behind."""

import ctypes
import json
import os
import select
import struct
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import test_update_road as road  # noqa: E402
from harness import choose, visible_windows, wait_for  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

BUILD = road.BUILD
NEWER_APP = os.environ.get("KORVEL_ROAD_NEWER_APP", os.path.join(BUILD, "tests/update_road/road-app-0.4.0"))
NO_PAGES_APP = os.environ.get("KORVEL_ROAD_NO_PAGES_APP",
                              os.path.join(BUILD, "tests/update_road/road-app-0.3.0-no-pages"))
BROKEN_APPS = os.environ.get("KORVEL_ROAD_BROKEN_APPS", os.path.join(BUILD, "tests/update_road"))

RESTORED = "Version 0.3.0 could not start. Korvel Workspace went back to the version you had."
# The new version has 30 s to report that it started; a loaded machine needs more for the rest.
SLOW = 150
WATCH_FILES = ("update-watch.json", "update-watch.healthy.json", "update-watch.rollback.json")


class Broken:
    """The AppImages of the releases that cannot start, by how they fail."""
    files = {}
    # Their short names; KORVEL_ROAD_BROKEN=exit,hang takes only those (the
    # suite runs each in a test of its own, side by side), unset takes all.
    short_names = {"exits at once": "exit", "crashes with SIGSEGV": "segv",
                   "hangs without a window": "hang", "never loads its page": "no-pages"}

    @classmethod
    def chosen(cls):
        names = os.environ.get("KORVEL_ROAD_BROKEN")
        chosen = {how: broken for how, broken in cls.files.items()
                  if names is None or cls.short_names[how] in names.split(",")}
        if not chosen:
            raise AssertionError(f"KORVEL_ROAD_BROKEN names no release that cannot start: {names}")
        return chosen


def setUpModule():
    road.AppImages.make()
    package = road.AppImages.package
    Broken.files = {
        "exits at once": package("exit", os.path.join(BROKEN_APPS, "road-broken-exit"), "0.3.0"),
        "crashes with SIGSEGV": package("segv", os.path.join(BROKEN_APPS, "road-broken-segv"), "0.3.0"),
        "hangs without a window": package("hang", os.path.join(BROKEN_APPS, "road-broken-hang"), "0.3.0"),
        "never loads its page": package("no-pages", NO_PAGES_APP, "0.3.0"),
    }
    road.AppImages.newer = package("0.4.0", NEWER_APP, "0.4.0")


def tearDownModule():
    road.tearDownModule()


class ArrivalsIn:
    """Files renamed into a folder, as the kernel reports them (inotify), each
    with the time it was read: the broken release may stand in place for a
    few milliseconds only, too short to be seen by looking at the file."""

    IN_MOVED_TO = 0x80
    IN_CLOEXEC = 0o2000000

    def __init__(self, folder):
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(self.IN_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.arrivals = []
        self.closing = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.closing:
            if not select.select([self.fd], [], [], 0.1)[0]:
                continue
            data = os.read(self.fd, 65536)
            now = time.monotonic()
            while data:
                _, _, _, length = struct.unpack_from("iIII", data)
                name = data[16:16 + length].rstrip(b"\0").decode()
                self.arrivals.append((now, name))
                data = data[16 + length:]

    def times(self, name):
        return [when for when, arrived in self.arrivals if arrived == name]

    def close(self):
        self.closing = True
        self.reader.join()
        os.close(self.fd)


def processes_running(app_file, inside):
    """Processes whose AppImage is `app_file` and whose program is `inside`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if road.environment_of(entry).get("APPIMAGE") != app_file:
                continue
            if road.read_bytes(f"/proc/{entry}/exe") == inside:
                found.append(int(entry))
        except OSError:
            pass
    return found


class RollbackRoad(road.RoadMachine):

    def serve(self, version, content):
        """Offers release `version` whose package is `content`, signed for it."""
        name = f"Korvel_Workspace-{version}-x86_64.AppImage"
        self.releases.write(name, content)
        signature = self.releases.sign(name, signed_version=version)
        path = "/download/" + name
        self.server.set_routes({
            "/latest.json": {"body": self.releases.manifest(self.server.url(path), signature, version=version)},
            path: {"body_file": self.releases.path(name)},
        })

    def restored_with_window(self, other_than):
        """The processes that run 0.2.0 from this test's AppImage and show a
        window, but `other_than`; they are ended with the test."""
        found = [p for p in processes_running(self.app_file, self.images.old_inside)
                 if p != other_than and visible_windows(p)]
        self.pids.extend(p for p in found if p not in self.pids)
        return found

    def assert_nothing_left(self):
        """No previous file, staging folder or watch record anywhere."""
        self.assertEqual(os.listdir(os.path.dirname(self.app_file)), [os.path.basename(self.app_file)])
        self.assertFalse(os.path.exists(self.staging))
        for name in WATCH_FILES:
            self.assertFalse(os.path.exists(os.path.join(self.home.config_dir, name)), name)
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("korvel-")], [])

    def install_from_status_bar(self, app):
        wait_for(lambda: app.text_of(".status-updates .status-ready") == road.READY, SLOW,
                 what="the status bar's install button")
        try:
            app.driver.find_element(By.CSS_SELECTOR, ".status-updates .status-ready").click()
        except WebDriverException:
            pass  # the restart may end the session before the click is answered

    def test_a_release_that_cannot_start_is_rolled_back(self):
        for how, broken in Broken.chosen().items():
            with self.subTest(how):
                self.roll_back_from(broken)
                self.tearDown()
                self.setUp()

    def test_a_release_installed_at_the_next_start_that_cannot_start_is_rolled_back(self):
        broken = Broken.files["exits at once"]
        self.serve("0.3.0", road.read_bytes(broken))
        first = self.start_plain(self.env())
        self.started_from_appimage(first.process.pid, self.images.old_inside)
        wait_for(lambda: os.path.exists(os.path.join(self.staging, "meta.json")), SLOW, what="the staged update")
        choose("Exit")
        self.assertEqual(first.wait(), 0)

        # The start that installs it restarts into it; the watcher brings 0.2.0 back.
        second = self.start_plain(self.env())
        wait_for(lambda: second.process.poll() is not None, SLOW, what="the broken release to end")
        wait_for(lambda: self.restored_with_window(None), SLOW, what="0.2.0 started again, with its window")
        self.assert_untouched()
        wait_for(lambda: len(self.checks_from("0.2.0")) >= 2, SLOW, what="a check from the restored 0.2.0")
        self.assert_nothing_left()
        with open(os.path.join(self.home.config_dir, "failed-updates.json")) as f:
            self.assertEqual(json.load(f), {"versions": ["0.3.0"], "notice": {"failed": "0.3.0", "restored": "0.2.0"}})

    def roll_back_from(self, broken):
        # 0.2.0 finds 0.3.0, stages it; the user installs it from the status bar.
        self.serve("0.3.0", road.read_bytes(broken))
        app = self.start_driven(self.env())
        pid = self.driven_pid(app)
        self.started_from_appimage(pid, self.images.old_inside)
        arrivals = ArrivalsIn(os.path.dirname(self.app_file))
        self.addCleanup(arrivals.close)
        self.install_from_status_bar(app)

        # The release takes the application file's place, and the watcher left
        # by 0.2.0 puts 0.2.0 back and starts it: a process of its own.
        name = os.path.basename(self.app_file)
        replaced = wait_for(lambda: arrivals.times(name), SLOW, interval=0.05, what="the broken release in place")[0]
        restored = wait_for(lambda: self.restored_with_window(pid), SLOW, interval=0.05,
                            what="0.2.0 started again, with its window")
        self.assertEqual(len(arrivals.times(name)), 2, "the release, then the previous file")
        seconds = time.monotonic() - replaced
        print(f"\n  restart into the broken release -> restored window: {seconds:.1f} s", file=sys.stderr)

        self.assert_untouched()
        # Its next check reaches the server as 0.2.0 and 0.3.0 is not downloaded again.
        wait_for(lambda: len(self.checks_from("0.2.0")) >= 2, SLOW, what="a check from the restored 0.2.0")
        self.assert_nothing_left()
        requests = self.server.requests()

        # Started again by the user, 0.2.0 says what happened in the status bar
        # and the check-for-updates window, and is not offered 0.3.0.
        choose("Exit")
        wait_for(lambda: not any(os.path.exists(f"/proc/{p}") for p in restored), SLOW, what="the restored run to end")
        app.quit()
        app = self.start_driven(self.env())
        self.driven_pid(app)
        wait_for(lambda: app.text_of(".status-updates .status-restored") == RESTORED, SLOW,
                 what="the notice in the status bar")
        choose("Check for Updates\u2026")
        app.switch_to(road.UPDATES)
        wait_for(lambda: app.text_of("main.update-prompt .update-copy") == road.CURRENT, SLOW,
                 what="0.3.0 not offered")
        self.assertEqual(app.text_of("main.update-prompt .update-restored"), RESTORED)
        self.assertFalse([r for r in self.server.requests()[len(requests):] if r.startswith("/download/")])

        # A newer release is offered as usual, installs, starts well and leaves nothing behind.
        self.serve("0.4.0", road.read_bytes(road.AppImages.newer))
        choose("Check for Updates\u2026")
        wait_for(lambda: app.text_of("main.update-prompt button.update-install") == road.READY, SLOW, what="0.4.0 ready")
        pid = self.driven_pid(app)
        try:
            app.driver.find_element(By.CSS_SELECTOR, "main.update-prompt button.update-install").click()
        except WebDriverException:
            pass
        wait_for(lambda: road.appdir_version(road.running_appdir(pid) or "") == "0.4.0", SLOW,
                 what="0.4.0 to run")
        wait_for(lambda: self.checks_from("0.4.0"), SLOW, what="a check from 0.4.0")
        wait_for(lambda: not os.path.exists(os.path.join(self.home.config_dir, "update-watch.json")), SLOW,
                 what="0.4.0 to report that it started")
        self.assert_nothing_left()
        self.assertEqual(road.read_bytes(self.app_file), road.read_bytes(road.AppImages.newer))
        self.assertEqual(os.stat(self.app_file).st_mode & 0o777, 0o750)


class RollbackRoadSelfContained(RollbackRoad):
    """Once with a self-contained 0.2.0: a release that exits at once is put
    back by the watcher running from the self-contained AppDir."""

    SELF_CONTAINED = True

    def test_a_release_that_cannot_start_is_rolled_back(self):
        self.roll_back_from(Broken.files["exits at once"])

    # Once is enough here; the other road runs on the quick AppImages above.
    test_a_release_installed_at_the_next_start_that_cannot_start_is_rolled_back = None


if __name__ == "__main__":
    unittest.main()
