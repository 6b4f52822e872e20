"""Drives the real application under Xvfb: through WebKitWebDriver (the app's
--automation mode) or as a plain child process, with its own configuration
directory, the native menu through xdotool, and a local HTTPS update server."""

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoSuchWindowException
from selenium.webdriver.webkitgtk.options import Options

HERE = os.path.dirname(os.path.abspath(__file__))
APP = os.environ.get("KORVEL_APP", os.path.join(HERE, "../../build/korvel-workspace"))
UPDATE_SERVER = os.path.join(HERE, "../support/update_server.py")
DRIVER = "/usr/bin/WebKitWebDriver"
RESTART_CODE = 2147483647 & 0xFF


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def end_process(process, timeout=5.0):
    """Asks a child process to end and kills it if it has not after `timeout` seconds."""
    process.terminate()
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def test_environment(home):
    """The environment an app run gets: its own configuration and cache folders."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
    env.pop("APPIMAGE", None)
    # Nothing an app run asks for leaves the machine: requests go through a
    # proxy where nothing listens, except those for the local test servers.
    nowhere = f"http://127.0.0.1:{free_port()}"
    for name in ("http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"):
        env[name] = nowhere
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost"
    return env


class Home:
    """A throwaway home folder for one or more runs of the app."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="korvel-e2e-")
        self.config_dir = os.path.join(self.path, "config", "app.korvelworkspace")

    def env(self, **extra):
        env = test_environment(self.path)
        env.update({k: v for k, v in extra.items() if v is not None})
        return env

    def write_settings(self, settings):
        os.makedirs(self.config_dir, exist_ok=True)
        with open(os.path.join(self.config_dir, "update-settings.json"), "w") as f:
            json.dump(settings, f)

    def use_update_server(self, server, path="/latest.json"):
        """Points the update endpoint at `server` and returns the environment
        in which the app trusts the server's certificate."""
        self.write_settings({"endpoints": [server.url(path)]})
        return self.env(SSL_CERT_FILE=server.ca_file)

    @property
    def window_state_file(self):
        return os.path.join(self.config_dir, ".window-state.json")

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class DrivenApp:
    """The app started by WebKitWebDriver. A wrapper between the driver and the
    app records the app's exit code, so tests can see how it ended."""

    def __init__(self, home, app=APP, env=None, args=()):
        self.home = home
        run = time.monotonic_ns()
        self.exit_file = os.path.join(home.path, f"exit-{run}")
        self.pid_file = os.path.join(home.path, f"pid-{run}")
        self.wrapper = os.path.join(home.path, "run-app.sh")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\necho $$ > "$KORVEL_E2E_PID"\n"$KORVEL_E2E_APP" "$@"\ncode=$?\n'
                    'echo $code > "$KORVEL_E2E_EXIT"\nexit $code\n')
        os.chmod(self.wrapper, 0o755)
        env = dict(env or home.env())
        env["KORVEL_E2E_APP"] = app
        env["KORVEL_E2E_EXIT"] = self.exit_file
        env["KORVEL_E2E_PID"] = self.pid_file
        self.port = free_port()
        self.driver_process = subprocess.Popen(
            [DRIVER, f"--port={self.port}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(self._driver_ready, what="WebKitWebDriver")
        options = Options()
        options.binary_location = self.wrapper
        options.add_argument("--automation")
        # The application reports this name to the driver when a session starts.
        options.set_capability("browserName", "korvel-workspace")
        for a in args:
            options.add_argument(a)
        try:
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}", options=options)
        except Exception:
            self._stop_driver()
            raise

    def _driver_ready(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=1) as r:
                return r.status == 200
        except OSError:
            return False

    def switch_to(self, title):
        """Switches the session to the window whose document title is `title`."""
        def find():
            for handle in self.driver.window_handles:
                self.driver.switch_to.window(handle)
                if self.driver.title == title:
                    return handle
            return None
        return wait_for(find, what=f"a window titled {title!r}")

    def script_in(self, title, script, *args):
        """Runs `script` in the page of the window titled `title`; the session stays on that window."""
        self.switch_to(title)
        return self.driver.execute_script(script, *args)

    def handles_titled(self, title):
        """The window handles whose document title is `title` (the session stays on
        the window it was on, if that one still exists)."""
        try:
            current = self.driver.current_window_handle
        except NoSuchWindowException:
            current = None
        found = []
        for handle in self.driver.window_handles:
            self.driver.switch_to.window(handle)
            if self.driver.title == title:
                found.append(handle)
        if current in self.driver.window_handles:
            self.driver.switch_to.window(current)
        return found

    def post_message(self, message):
        """Sends `message` through the current page's native message handler, as
        the page interface does. Returns {"ok": reply} or {"error": text}."""
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.korvel.postMessage(arguments[0]).then(
                (value) => done({ok: value === undefined ? null : value}),
                (error) => done({error: String(error && error.message !== undefined ? error.message : error)}));
            """, message)

    def invoke(self, command, args=None):
        return self.post_message({"command": command, "args": args or {}})

    def text_of(self, selector):
        """The text of the first element matching `selector` in the current page, or None."""
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def exit_code(self, timeout=20.0):
        def recorded():
            try:
                with open(self.exit_file) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None
        return int(wait_for(recorded, timeout, what="the app to end"))

    def quit(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        self._stop_driver()

    def _stop_driver(self):
        end_process(self.driver_process)
        # A wrapper that has not recorded an exit code is still running.
        if os.path.exists(self.exit_file):
            return
        try:
            with open(self.pid_file) as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


class PlainApp:
    """The app as a plain child process (no automation). Its output goes to a
    file in the home folder, which nothing has to drain while it runs."""

    def __init__(self, home, app=APP, env=None, args=()):
        self.log = os.path.join(home.path, f"app-{time.monotonic_ns()}.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([app, *args], env=env or home.env(), stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)

    def wait(self, timeout=20.0):
        return self.process.wait(timeout)

    def state(self):
        """How the run stands, for a failure message: running or its exit
        status, and the end of what it printed."""
        code = self.process.poll()
        with open(self.log, "rb") as f:
            printed = f.read()[-3000:].decode(errors="replace")
        return f"{'running' if code is None else f'ended with {code}'}; printed: {printed!r}"

    def quit(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout.strip()


def window_ids(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                         capture_output=True, text=True).stdout.split()
    return out


def window_geometry(window_id):
    """(x, y, width, height) of an X window on the screen, from xwininfo (under a
    window manager, xdotool's position is off by the frame)."""
    out = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True, text=True).stdout
    values = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


class WindowManager:
    """A window manager on the test's display (openbox, metacity, ...), until stop()."""

    ARGUMENTS = {"openbox": ["--sm-disable"]}

    def __init__(self, name):
        self.name = name
        self.process = subprocess.Popen([name, *self.ARGUMENTS.get(name, [])], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=_end_with_parent)
        # The manager has taken the screen once it names itself on the root window.
        wait_for(lambda: self.process.poll() is not None or "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout,
            what=f"{name} to manage the screen")
        if self.process.poll() is not None:
            raise AssertionError(f"{name} ended with {self.process.returncode}")

    def stop(self):
        end_process(self.process, 10)
        # The next manager or test starts from a root window without this one's name.
        subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], capture_output=True)


# Where each item of the application menu sits: (submenu, item), separators not counted.
MENU = {
    "Open Korvel from Folder\u2026": (0, 0),
    "Import Korvel\u2026 (coming soon)": (0, 1),
    "Open Recent\u2026 (coming soon)": (0, 2),
    "Exit": (0, 3),
    "Check for Updates\u2026": (1, 0),
    "About": (1, 1),
}


def visible_windows(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True).stdout.split()
    return set(out)


def choose_menu_item(window_title, submenu_index, item_index):
    """Opens the `submenu_index`-th menu of the window's menu bar with a click and
    activates its `item_index`-th item by keyboard (separators are skipped).
    Works without a window manager: nothing here needs one."""
    wid = wait_for(lambda: window_ids(window_title), what=f"window {window_title!r}")[0]
    pid = xdotool("getwindowpid", wid)
    before = visible_windows(pid)
    x, y, _, _ = window_geometry(wid)
    # Menu bar entries are about 40 px wide starting at the left edge.
    xdotool("mousemove", str(x + 18 + 40 * submenu_index), str(y + 12), "click", "1")
    popup = wait_for(lambda: visible_windows(pid) - before, what="the menu to open")
    for _ in range(item_index + 1):
        xdotool("key", "Down")
    xdotool("key", "Return")
    wait_for(lambda: not (visible_windows(pid) & popup), what="the menu to close")


def choose(label, window_title="Korvel Workspace"):
    """Chooses the application menu item labelled `label` in the window titled `window_title`."""
    choose_menu_item(window_title, *MENU[label])


def start_window_manager(test_class, name="openbox"):
    """Starts the window manager `name` for the tests of `test_class`; it ends with the class."""
    test_class.addClassCleanup(WindowManager(name).stop)


def start_driven_app(test, home, env):
    """Starts the app in `home` for `test`, once an earlier run's windows have
    gone, and waits for its workspace window. The app ends with the test."""
    wait_for(lambda: not window_ids("Korvel Workspace"), what="the previous run's windows to go")
    app = DrivenApp(home, env=env)
    test.addCleanup(app.quit)
    wait_for(lambda: window_ids("Korvel Workspace"), what="the workspace window")
    return app


def default_rendering(env):
    """`env` without the variables that turn the engine's default rendering mode off."""
    for name in ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"):
        env.pop(name, None)
    return env


def _end_with_parent():
    """Run in a child before it starts: the child gets SIGTERM when the test
    process ends, however it ends, so no server outlives its test."""
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class UpdateServer:
    """tests/support/update_server.py on 127.0.0.1, serving with a certificate
    of its own throwaway authority; an app run trusts it through SSL_CERT_FILE
    (see Home.use_update_server)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="korvel-e2e-server-")
        self.ca_file = os.path.join(self.dir, "ca.pem")
        self.routes_file = os.path.join(self.dir, "routes.json")
        self.log_file = os.path.join(self.dir, "requests.log")
        self._make_certificates()
        self.set_routes({})
        self.process = subprocess.Popen(
            ["/usr/bin/python3", UPDATE_SERVER, "--cert", self._path("server.pem"), "--key", self._path("server.key"),
             "--routes", self.routes_file, "--log", self.log_file],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, preexec_fn=_end_with_parent)
        self.port = int(self.process.stdout.readline())

    def _path(self, name):
        return os.path.join(self.dir, name)

    def _make_certificates(self):
        new_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]

        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True)

        openssl("req", "-x509", *new_key, "-keyout", self._path("ca.key"), "-out", self.ca_file, "-days", "2",
                "-subj", "/CN=Korvel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(self._path("server.ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-new", *new_key, "-keyout", self._path("server.key"), "-out", self._path("server.csr"),
                "-subj", "/CN=127.0.0.1")
        openssl("x509", "-req", "-in", self._path("server.csr"), "-CA", self.ca_file, "-CAkey", self._path("ca.key"),
                "-CAcreateserial", "-days", "2", "-out", self._path("server.pem"), "-extfile", self._path("server.ext"))

    def set_routes(self, routes):
        """Replaces every route (the server reads them again for each request)."""
        tmp = self.routes_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(routes, f)
        os.replace(tmp, self.routes_file)

    def unsigned_release(self, version, notes, size, rate=None):
        """Routes that offer `version` at /latest.json with a package of `size` bytes
        at /Korvel.AppImage (sent at `rate` bytes a second, if given). The signature
        is not the application's: the app refuses the package once it is in."""
        package = self._path("package.bin")
        with open(package, "wb") as f:
            f.write(b"\x7fELF" + bytes(size - 4))
        manifest = {"version": version, "notes": notes,
                    "platforms": {"linux-x86_64-appimage": {"url": self.url("/Korvel.AppImage"),
                                                             "signature": "c2lnbmF0dXJl"}}}
        return {"/latest.json": {"body": json.dumps(manifest)},
                "/Korvel.AppImage": {"body_file": package, **({"rate": rate} if rate else {})}}

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def requests(self):
        """The paths (with their queries) of the requests received so far."""
        if not os.path.exists(self.log_file):
            return []
        with open(self.log_file) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def stop(self):
        end_process(self.process)
        self.process.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class SharedAppTestCase(unittest.TestCase):
    """Test classes whose tests share one run of the app, in its own home
    folder, against an update server that answers with the class's ROUTES
    (see UpdateServer.set_routes). Each of the three is ended after the class's
    tests, or as soon as a later one fails to start."""

    ROUTES = {}

    @classmethod
    def setUpClass(cls):
        cls.server = UpdateServer()
        cls.addClassCleanup(cls.server.stop)
        cls.server.set_routes(cls.ROUTES)
        cls.home = Home()
        cls.addClassCleanup(cls.home.cleanup)
        cls.app = DrivenApp(cls.home, env=cls.home.use_update_server(cls.server))
        cls.addClassCleanup(cls.app.quit)
        cls.driver = cls.app.driver
