"""The road of an update through the real application, from the first check to
the new version: the AppImage of the 0.2.0 build, run through its runtime (a
FUSE mount, or extracted without FUSE), a local HTTPS update server that offers
the AppImage of the 0.3.0 build, manifests and packages signed here with
minisign and the test key, the workspace window and the check-for-updates
window driven through WebKitWebDriver and the native menu."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from harness import (DrivenApp, Home, UpdateServer, choose, free_port,  # noqa: E402
                     visible_windows, wait_for, window_geometry, window_ids, xdotool)
from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ROOT = os.path.join(HERE, "..", "..")
BUILD = os.environ.get("KORVEL_BUILD_DIR", os.path.join(ROOT, "build"))
OLD_APP = os.environ.get("KORVEL_ROAD_OLD_APP", os.path.join(BUILD, "tests/update_road/road-app-0.2.0"))
NEW_APP = os.environ.get("KORVEL_ROAD_NEW_APP", os.path.join(BUILD, "tests/update_road/road-app-0.3.0"))
RELEASE_TOOL = os.environ.get("KORVEL_RELEASE_TOOL", os.path.join(BUILD, "korvel-release"))
APPIMAGE_SH = os.path.join(ROOT, "packaging", "appimage.sh")
# The key pair the two test builds trust. A test key: never sign a release with it.
TEST_KEY = os.path.join(HERE, "test-key", "test.key")

MAIN = "Korvel Workspace"
UPDATES = "Check for Updates"
READY = "Update is ready to be installed"
CHECKING = "Checking for updates\u2026"
OFFLINE = "You may be offline or the server is temporarily unavailable. Check again later."
CURRENT = "You are up to date."
DOWNLOADING = "A new version is available and is being downloaded."
# A failure line names the version it is about.
NOT_SIGNED = "Version 0.3.0 did not pass the signature check. This update was not installed."
NOT_DOWNLOADED = "Version 0.3.0 could not be downloaded. This update was not installed."
RESTARTS = "Installing restarts Korvel Workspace to finish."
# The status bar's update area shows nothing: its notice and its screen-reader
# announcement are empty, and nothing else is there.
STATUS_BAR_SHOWS = """
    const area = document.querySelector('.status-updates');
    const others = [...area.children].filter(e => !e.matches('.status-notice, .sr-only'));
    return others.map(e => e.outerHTML).join('') + [...area.children].map(e => e.textContent).join('');"""
NOTES = "Faster search across disclosures.\nExport to PDF."
# The endpoint names the running version, so the server's log tells which build asked.
ENDPOINT = "/latest.json?current={{current_version}}"
PACKAGE_NAME = "Korvel_Workspace-0.3.0-x86_64.AppImage"
# Where the user left the workspace window before updating.
LEFT_AT = (150, 90, 1100, 700)
# Long enough for a loaded machine: the first check alone waits 5 s after the page loads.
SLOW = 90


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def identity(path):
    """(device, inode) of the file at `path`, symbolic links followed."""
    st = os.stat(path)
    return st.st_dev, st.st_ino


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().split(b"\0")
    return dict(e.decode(errors="replace").split("=", 1) for e in entries if b"=" in e)


def running_appdir(pid):
    """The AppDir the process `pid` runs its program from, or None."""
    try:
        appdir = environment_of(pid).get("APPDIR")
        return appdir if appdir and os.readlink(f"/proc/{pid}/exe").startswith(appdir + "/") else None
    except OSError:
        return None


def appdir_version(appdir):
    """The version the AppDir's desktop entry names, or None."""
    try:
        with open(os.path.join(appdir, "app.korvelworkspace.desktop")) as f:
            return next((line.strip().split("=", 1)[1] for line in f if line.startswith("X-AppImage-Version=")), None)
    except OSError:
        return None


def mounted_below(folder):
    with open("/proc/self/mountinfo") as f:
        return [line.split()[4] for line in f if line.split()[4].startswith(folder + "/")]


class AppImages:
    """The AppImages of the builds and the executables inside them: on the
    system's GTK and WebKitGTK (quick to make) and, for the roads that ask,
    self-contained. The build makes them once (KORVEL_ROAD_APPIMAGES, see
    CMakeLists.txt) as packaging/appimage.sh does; a run outside the build's
    tests makes them here."""
    prebuilt = os.environ.get("KORVEL_ROAD_APPIMAGES")
    dir = None
    bundled = None

    @classmethod
    def package(cls, name, app, version, libraries=False):
        """The AppImage of `app` as `version`, in the folder `name`; it carries
        GTK and WebKitGTK when `libraries` is true."""
        out = os.path.join(cls.dir, name)
        if not cls.prebuilt:
            options = [] if libraries else ["--without-libraries"]
            subprocess.run([APPIMAGE_SH, "--build-dir", BUILD, "--app", app, "--version", version, "--out", out,
                            *options], check=True, capture_output=True)
        return os.path.join(out, f"Korvel_Workspace-{version}-x86_64.AppImage")

    @classmethod
    def inside(cls, name):
        return read_bytes(os.path.join(cls.dir, name, "Korvel_Workspace.AppDir", "usr/bin/korvel-workspace"))

    @classmethod
    def make(cls):
        cls.dir = cls.prebuilt or tempfile.mkdtemp(prefix="korvel-road-appimages-")
        cls.old, cls.old_inside = cls.package("0.2.0", OLD_APP, "0.2.0"), cls.inside("0.2.0")
        cls.new, cls.new_inside = cls.package("0.3.0", NEW_APP, "0.3.0"), cls.inside("0.3.0")

    @classmethod
    def self_contained(cls):
        if cls.bundled is None:
            cls.bundled = type("SelfContained", (), {})
            for which, version, app in (("old", "0.2.0", OLD_APP), ("new", "0.3.0", NEW_APP)):
                name = os.path.join("self-contained", version)
                setattr(cls.bundled, which, cls.package(name, app, version, libraries=True))
                setattr(cls.bundled, which + "_inside", cls.inside(name))
        return cls.bundled

    @classmethod
    def remove(cls):
        if not cls.prebuilt:
            shutil.rmtree(cls.dir, ignore_errors=True)


def setUpModule():
    AppImages.make()


def tearDownModule():
    AppImages.remove()


class PlainRun:
    """The app as a plain child process whose output goes to a file, so that
    a long run never blocks on a full pipe."""

    def __init__(self, app_file, env, log_path):
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen([app_file], env=env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)

    def wait(self):
        return self.process.wait(SLOW)

    def quit(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Releases:
    """Packages, signatures and manifests made the way a maker makes them: the
    real minisign signs, korvel-release writes the manifest."""

    def __init__(self, directory):
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as f:
            f.write(content)
        return self.path(name)

    def sign(self, name, key=TEST_KEY, signed_version="0.3.0"):
        """Signs the file `name` with `key`; the trusted comment names
        `signed_version` as a TAB-separated field. Returns the signature file."""
        comment = f"timestamp:1\tfile:{name}\tversion:{signed_version}"
        signature = self.path(name + ".minisig")
        subprocess.run(["minisign", "-S", "-s", key, "-m", self.path(name), "-x", signature, "-t", comment],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return signature

    def other_key(self):
        """A key pair of its own, which the application does not trust."""
        key = self.path("other.key")
        if not os.path.exists(key):
            subprocess.run(["minisign", "-G", "-W", "-p", self.path("other.pub"), "-s", key],
                           check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return key

    def manifest(self, url, signature, version="0.3.0", notes=NOTES):
        notes_file = self.write("notes.txt", notes.encode())
        out = subprocess.run([RELEASE_TOOL, "manifest", "--version", version, "--notes-file", notes_file,
                              "--platform", f"linux-x86_64-appimage={url},{signature}"],
                             check=True, capture_output=True, text=True)
        return out.stdout

    @staticmethod
    def signature_text(signature_file):
        """The signature as a manifest and "meta.json" carry it: base64 of the file."""
        out = subprocess.run(["base64", "-w0", signature_file], check=True, capture_output=True, text=True)
        return out.stdout


class RoadMachine(unittest.TestCase):
    """One user's machine: a home folder, the AppImage in it, its own
    temporary folder where the runtime mounts or extracts the AppImage, and
    the maker's update server."""

    # Extra environment of every run: none runs through FUSE.
    MODE = {}
    # The AppImages carry GTK and WebKitGTK.
    SELF_CONTAINED = False

    @property
    def images(self):
        return AppImages.self_contained() if self.SELF_CONTAINED else AppImages

    def setUp(self):
        self.home = Home()
        self.server = UpdateServer()
        self.releases = Releases(tempfile.mkdtemp(prefix="korvel-road-releases-"))
        self.apps = []
        self.pids = []
        self.tmp = os.path.join(self.home.path, "tmp")
        os.makedirs(self.tmp)

        folder = os.path.join(self.home.path, "Applications")
        os.makedirs(folder)
        self.app_file = os.path.join(folder, "Korvel_Workspace-x86_64.AppImage")
        with open(self.images.old, "rb") as src, open(self.app_file, "wb") as dst:
            dst.write(src.read())
        # An unusual mode, so that keeping it is visible.
        os.chmod(self.app_file, 0o750)
        self.old_bytes = read_bytes(self.app_file)
        self.old_identity = identity(self.app_file)
        self.staging = os.path.join(self.home.config_dir, "pending-update")

    def tearDown(self):
        # A restarted app has left the driver's session: end it here, if the
        # process still runs this test's AppImage.
        for pid in self.pids:
            try:
                if environment_of(pid).get("APPIMAGE") == self.app_file:
                    os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for app in self.apps:
            app.quit()
        self.server.stop()
        shutil.rmtree(self.releases.dir, ignore_errors=True)
        try:
            # However the runs ended, the runtime leaves no mount and no folder behind.
            wait_for(lambda: not mounted_below(self.tmp) and not os.listdir(self.tmp), SLOW,
                     what="the runtime to clean up")
        finally:
            self.home.cleanup()

    def env(self, endpoint=ENDPOINT):
        """The environment of a run: the test server's certificate authority
        and the temporary folder. Unless `endpoint` is None, the settings file
        points the app at that path of the test server."""
        if endpoint is not None:
            self.home.write_settings({"endpoints": [self.server.url(endpoint)]})
        return self.home.env(SSL_CERT_FILE=self.server.ca_file, TMPDIR=self.tmp, **self.MODE)

    def offer(self, content, name=PACKAGE_NAME, signed_with=TEST_KEY, signed_version="0.3.0", served=None):
        """Serves a manifest for 0.3.0 whose package is `content`, signed as
        given; the server sends `served` instead when that is set. Returns the
        signature file."""
        self.releases.write(name, content)
        signature = self.releases.sign(name, signed_with, signed_version)
        path = "/download/" + name
        body = self.releases.write(name + ".served", served if served is not None else content)
        self.server.set_routes({
            "/latest.json": {"body": self.releases.manifest(self.server.url(path), signature)},
            path: {"body_file": body},
        })
        return signature

    def start_driven(self, env):
        app = DrivenApp(self.home, app=self.app_file, env=env)
        self.apps.append(app)
        return app

    def start_plain(self, env):
        app = PlainRun(self.app_file, env, os.path.join(self.home.path, f"run-{len(self.apps)}.log"))
        self.apps.append(app)
        return app

    def driven_pid(self, app):
        """The application process under the driver's wrapper."""
        with open(app.pid_file) as f:
            wrapper = int(f.read().strip())

        def child():
            try:
                with open(f"/proc/{wrapper}/task/{wrapper}/children") as f:
                    found = f.read().split()
            except OSError:
                return None
            return int(found[0]) if found else None
        pid = wait_for(child, what="the application process")
        self.pids.append(pid)
        return pid

    def started_from_appimage(self, pid, inside):
        """Waits until the process `pid` runs the executable `inside` from the
        AppDir of this test's AppImage; returns that AppDir."""
        appdir = wait_for(lambda: running_appdir(pid), SLOW, what="the application to run from its AppDir")
        self.assertEqual(os.path.dirname(appdir), self.tmp)
        self.assertTrue(os.path.basename(appdir).startswith(".extracted_" if self.MODE else ".mount_"), appdir)
        self.assertEqual(environment_of(pid)["APPIMAGE"], self.app_file)
        self.assertEqual(read_bytes(f"/proc/{pid}/exe"), inside)
        self.assertEqual(mounted_below(self.tmp), [] if self.MODE else [appdir])
        return appdir

    def checks_from(self, version):
        return [p for p in self.server.requests() if p == f"/latest.json?current={version}"]

    def place_main_window(self):
        wid = wait_for(lambda: window_ids(MAIN), what="the workspace window")[0]
        x, y, width, height = LEFT_AT
        xdotool("windowsize", wid, str(width), str(height))
        xdotool("windowmove", wid, str(x), str(y))
        wait_for(lambda: window_geometry(wid) == LEFT_AT, what=f"the workspace window at {LEFT_AT}")

    def assert_staged(self, package, signature):
        wait_for(lambda: os.path.exists(os.path.join(self.staging, "meta.json")), SLOW, what="the staged update")
        self.assertEqual(sorted(os.listdir(self.staging)), ["meta.json", "package.bin"])
        self.assertEqual(os.stat(self.staging).st_mode & 0o777, 0o700)
        self.assertEqual(read_bytes(os.path.join(self.staging, "package.bin")), package)
        with open(os.path.join(self.staging, "meta.json")) as f:
            meta = f.read()
        self.assertEqual(meta, json.dumps({"version": "0.3.0", "notes": NOTES,
                                           "signature": Releases.signature_text(signature)}, indent=2))

    def assert_untouched(self):
        self.assertEqual(identity(self.app_file), self.old_identity)
        self.assertEqual(read_bytes(self.app_file), self.old_bytes)
        self.assertEqual(os.stat(self.app_file).st_mode & 0o777, 0o750)

    def wait_for_new_version(self, pid, old_appdir):
        """Waits until the process `pid` runs the 0.3.0 AppImage from the
        application file, through a new AppDir, and that new build has asked
        the server for updates. Returns the new window's id."""
        backup = self.app_file + ".previous"

        def restarted():
            appdir = running_appdir(pid)
            # The old AppDir goes once nothing runs from it: the old version
            # watches the new one from there until it reports its start.
            return (appdir not in (None, old_appdir) and appdir_version(appdir) == "0.3.0"
                    and identity(self.app_file) != self.old_identity and not os.path.exists(backup)
                    and mounted_below(self.tmp) in ([], [appdir]))
        wait_for(restarted, SLOW, what="the application to restart from the replaced AppImage")
        self.assertEqual(read_bytes(self.app_file), read_bytes(self.images.new))
        self.assertEqual(os.stat(self.app_file).st_mode & 0o777, 0o750)
        self.assertEqual(os.listdir(os.path.dirname(self.app_file)), [os.path.basename(self.app_file)])
        self.assertFalse(os.path.exists(self.staging))
        new_appdir = self.started_from_appimage(pid, self.images.new_inside)
        # The old AppDir went when the process left it.
        wait_for(lambda: os.listdir(self.tmp) == [os.path.basename(new_appdir)], SLOW,
                 what="the old AppDir to go")
        self.assertNotIn(old_appdir, mounted_below(self.tmp))
        # The restarted build reports its version with its first check.
        wait_for(lambda: self.checks_from("0.3.0"), SLOW, what="a check from version 0.3.0")
        windows = wait_for(lambda: visible_windows(pid), SLOW, what="the new version's window")
        self.assertEqual(len(windows), 1)
        return windows.pop()

    def install_through(self, button, in_updates_window):
        """The automatic check stages 0.3.0; the user presses the install
        button `button` (a selector), in the check-for-updates window or in the
        status bar; the app restarts into 0.3.0 where the window was."""
        package = read_bytes(self.images.new)
        signature = self.offer(package)
        app = self.start_driven(self.env())
        driver = app.driver
        pid = self.driven_pid(app)
        old_appdir = self.started_from_appimage(pid, self.images.old_inside)
        self.place_main_window()

        # The automatic check finds 0.3.0, downloads and stages it.
        wait_for(lambda: app.text_of(".status-updates .status-ready") == READY, SLOW,
                 what="the status bar's install button")
        self.assert_staged(package, signature)
        self.assert_untouched()

        if in_updates_window:
            choose("Check for Updates\u2026")
            app.switch_to(UPDATES)
            wait_for(lambda: app.text_of("main.update-prompt button.update-install") == READY, SLOW, what="the install button")
            self.assertEqual(app.text_of("main.update-prompt .update-notes"), NOTES)
            self.assertEqual(app.text_of("main.update-prompt .update-copy"), RESTARTS)

        try:
            driver.find_element(By.CSS_SELECTOR, button).click()
        except WebDriverException:
            # The restart may end the session before the click is answered.
            pass
        wid = self.wait_for_new_version(pid, old_appdir)
        # The window comes back where the user left it.
        wait_for(lambda: window_geometry(wid) == LEFT_AT, what=f"the new window at {LEFT_AT}")
        self.assertEqual(window_ids(UPDATES), [])

    def install_at_the_next_start(self):
        """The automatic check stages 0.3.0, the user chooses Exit; the next
        start installs it before any window and restarts into 0.3.0."""
        package = read_bytes(self.images.new)
        signature = self.offer(package)

        first = self.start_plain(self.env())
        self.started_from_appimage(first.process.pid, self.images.old_inside)
        self.place_main_window()
        self.assert_staged(package, signature)
        choose("Exit")
        self.assertEqual(first.wait(), 0)
        self.assert_untouched()
        self.assertTrue(os.path.exists(os.path.join(self.staging, "package.bin")))
        wait_for(lambda: not os.listdir(self.tmp), SLOW, what="the first run's AppDir to go")

        watch = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "map_watch.py")],
                                 stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(watch.stdout.readline().strip(), "ready")
            second = self.start_plain(self.env())
            # The start that installs runs 0.2.0 from an AppDir of its own.
            wid = self.wait_for_new_version(second.process.pid, None)
        finally:
            watch.terminate()
            mapped = watch.communicate()[0].split("\n")
        # The only application window shown since the second start is the new version's.
        shown = [line.split()[1] for line in mapped if line.startswith("map ") and line.endswith(" 0")]
        self.assertEqual(shown, [str(int(wid))])
        wait_for(lambda: window_geometry(wid) == LEFT_AT, what=f"the new window at {LEFT_AT}")


class UpdateRoad(RoadMachine):
    """Runs through FUSE, as on most machines."""

    def test_no_newer_release_leaves_the_status_bar_empty(self):
        self.server.set_routes({"/latest.json": {"status": 204}})
        app = self.start_driven(self.env())
        driver = app.driver
        wait_for(lambda: driver.execute_script("return document.querySelector('.status-updates') !== null"),
                 what="the status bar")
        # What the status bar shows while the check runs: "Checking for
        # updates…", and nothing before or after it.
        driver.execute_script("""
            window.__statusShown = [];
            const area = document.querySelector('.status-updates');
            new MutationObserver(() => {
                const shown = [...area.children].filter(e => !e.matches('.sr-only')).map(e => e.textContent).join('');
                if (shown !== '' && !window.__statusShown.includes(shown)) window.__statusShown.push(shown);
            }).observe(area, {subtree: true, childList: true, characterData: true});""")

        wait_for(lambda: self.server.requests(), SLOW, what="the first automatic check")
        self.assertEqual(self.server.requests(), ["/latest.json?current=0.2.0"])
        # A check of our own queues behind the automatic one, so once it is
        # answered the automatic check's answer has been handed to the page.
        self.assertEqual(app.invoke("check_for_update", {"manual": False}), {"ok": {"status": "upToDate"}})
        self.assertEqual(driver.execute_script(STATUS_BAR_SHOWS), "")
        self.assertLessEqual(set(driver.execute_script("return window.__statusShown")), {CHECKING})
        self.assertFalse(os.path.exists(self.staging))
        self.assert_untouched()

    def test_a_manifest_nested_too_deep_is_refused_and_the_app_keeps_running(self):
        # Valid JSON whose ignored member nests 250000 levels deep: a reader
        # without a bound once took it and the app then died after every start.
        manifest = {"version": "0.3.0", "notes": NOTES,
                    "platforms": {"linux-x86_64-appimage": {"url": self.server.url("/download/p"), "signature": "c2ln"}}}
        text = json.dumps(manifest)[:-1] + ', "x": ' + "[" * 250000 + "]" * 250000 + "}"
        self.server.set_routes({"/latest.json": {"body_file": self.releases.write("deep.json", text.encode())}})
        app = self.start_driven(self.env())
        pid = self.driven_pid(app)

        wait_for(lambda: self.server.requests(), SLOW, what="the first automatic check")
        # A check of our own queues behind the automatic one: once it is
        # answered, the automatic check has been through the manifest.
        self.assertEqual(app.invoke("check_for_update", {"manual": False}), {"ok": {"status": "unavailable"}})
        self.assertEqual(self.checks_from("0.2.0"), ["/latest.json?current=0.2.0"] * 2)
        self.assertTrue(os.path.exists(f"/proc/{pid}"))
        self.assertTrue(visible_windows(pid))
        self.assertFalse(os.path.exists(self.staging))
        self.assert_untouched()

    def test_update_is_installed_from_the_updates_window(self):
        self.install_through("main.update-prompt button.update-install", in_updates_window=True)

    def test_update_is_installed_from_the_status_bar(self):
        self.install_through(".status-updates .status-ready", in_updates_window=False)

    def test_update_staged_at_exit_is_installed_at_the_next_start_before_any_window(self):
        self.install_at_the_next_start()

    def test_a_staged_update_that_does_not_hold_up_is_dropped_at_start(self):
        """What lies in "pending-update" when the app starts is checked again:
        each of these starts the old version as usual and leaves no staging."""
        package = read_bytes(self.images.new)
        other_key = self.releases.other_key()
        self.releases.write("staged", package)

        def signed(**how):
            return Releases.signature_text(self.releases.sign("staged", **how))

        cases = [
            ("altered after it was signed", package[:-1] + bytes([package[-1] ^ 1]), "0.3.0", signed()),
            ("signed with a key the app does not trust", package, "0.3.0", signed(key=other_key)),
            ("signed for another version", package, "0.3.0", signed(signed_version="0.3.1")),
            ("not newer than the running version", package, "0.2.0", signed(signed_version="0.2.0")),
        ]
        self.server.set_routes({"/latest.json": {"status": 204}})
        for name, staged, version, signature in cases:
            with self.subTest(name):
                os.makedirs(self.staging, mode=0o700)
                with open(os.path.join(self.staging, "package.bin"), "wb") as f:
                    f.write(staged)
                with open(os.path.join(self.staging, "meta.json"), "w") as f:
                    json.dump({"version": version, "notes": NOTES, "signature": signature}, f, indent=2)

                app = self.start_plain(self.env())
                wait_for(lambda: visible_windows(app.process.pid), SLOW, what="the workspace window")
                self.started_from_appimage(app.process.pid, self.images.old_inside)
                self.assertFalse(os.path.exists(self.staging))
                self.assert_untouched()
                choose("Exit")
                self.assertEqual(app.wait(), 0)

    def test_the_updates_window_reports_what_the_server_offers(self):
        """One run of the app; each case changes the server and chooses the menu
        item again, and the window goes through the lines given."""
        other_key = self.releases.other_key()
        nowhere = f"https://127.0.0.1:{free_port()}{ENDPOINT}"
        package = read_bytes(self.images.new)

        def unreachable():
            self.home.write_settings({"endpoints": [nowhere]})

        def reachable(routes):
            def setup():
                self.home.write_settings({"endpoints": [self.server.url(ENDPOINT)]})
                routes()
            return setup

        cases = [
            ("server unreachable", unreachable, [OFFLINE]),
            ("no newer release",
             reachable(lambda: self.server.set_routes({"/latest.json": {"status": 204}})), [CURRENT]),
            ("signed with a key the app does not trust",
             reachable(lambda: self.offer(package, signed_with=other_key)), [DOWNLOADING, NOT_SIGNED]),
            ("altered after it was signed",
             reachable(lambda: self.offer(package, served=package[:-1] + bytes([package[-1] ^ 1]))), [DOWNLOADING, NOT_SIGNED]),
            ("signed for another version",
             reachable(lambda: self.offer(package, signed_version="0.3.1")), [DOWNLOADING, NOT_DOWNLOADED]),
            ("server unreachable again", unreachable, [OFFLINE]),
        ]

        name, setup, lines = cases[0]
        setup()
        app = self.start_driven(self.env(endpoint=None))
        driver = app.driver
        choose("Check for Updates\u2026")
        app.switch_to(UPDATES)
        # Every line the window shows, in order.
        driver.execute_script("""
            window.__lines = [];
            const record = () => {
                const main = document.querySelector('main.update-prompt');
                if (!main) return;
                const copy = main.querySelector('.update-copy');
                const button = main.querySelector('button');
                const line = copy ? copy.textContent : button ? 'button: ' + button.textContent : '';
                if (window.__lines[window.__lines.length - 1] !== line) window.__lines.push(line);
            };
            new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
            record();""")
        wait_for(lambda: driver.execute_script("return window.__lines")[-1:] == lines[-1:], SLOW,
                 what=f"the window's answer for: {name}")

        for name, setup, lines in cases[1:]:
            with self.subTest(name):
                mark = len(driver.execute_script("return window.__lines"))
                setup()
                choose("Check for Updates\u2026")
                wait_for(lambda: len(driver.execute_script("return window.__lines")) >= mark + 1 + len(lines), SLOW,
                         what=f"the window's answer for: {name}")
                self.assertEqual(driver.execute_script("return window.__lines")[mark:], [CHECKING, *lines])
                self.assertIsNone(app.text_of("main.update-prompt .update-notes"))
                self.assertFalse(os.path.exists(self.staging))
        app.switch_to(MAIN)
        self.assertEqual(driver.execute_script(STATUS_BAR_SHOWS), "")
        self.assert_untouched()


class UpdateRoadWithoutFuse(RoadMachine):
    """The install roads once more, with the AppImage extracted instead of
    mounted, as it runs on a machine without FUSE."""

    MODE = {"APPIMAGE_EXTRACT_AND_RUN": "1"}

    def test_update_is_installed_from_the_status_bar(self):
        self.install_through(".status-updates .status-ready", in_updates_window=False)

    def test_update_staged_at_exit_is_installed_at_the_next_start_before_any_window(self):
        self.install_at_the_next_start()


class UpdateRoadSelfContained(RoadMachine):
    """The install road once with self-contained AppImages: the large package
    is downloaded and staged, replaces the running file and restarts into a new
    mount of the new one."""

    SELF_CONTAINED = True

    def test_update_is_installed_from_the_status_bar(self):
        self.install_through(".status-updates .status-ready", in_updates_window=False)


if __name__ == "__main__":
    unittest.main()
