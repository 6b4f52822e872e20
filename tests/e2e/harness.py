"""Drives the real application under Xvfb: through WebKitWebDriver (the app's
--automation mode) or as a plain child process, with its own configuration
directory, and the native menu through xdotool."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

APP = os.environ.get("KORVEL_APP", os.path.join(os.path.dirname(__file__), "../../build/korvel-workspace"))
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


def test_environment(home):
    """The environment an app run gets: its own configuration and cache folders."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.setdefault("WEBKIT_DISABLE_COMPOSITING_MODE", "1")
    env.pop("APPIMAGE", None)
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

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)


class DrivenApp:
    """The app started by WebKitWebDriver. A wrapper between the driver and the
    app records the app's exit code, so tests can see how it ended."""

    def __init__(self, home, app=APP, env=None, args=()):
        self.home = home
        self.exit_file = os.path.join(home.path, f"exit-{time.monotonic_ns()}")
        self.wrapper = os.path.join(home.path, "run-app.sh")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\n"$KORVEL_E2E_APP" "$@"\ncode=$?\necho $code > "$KORVEL_E2E_EXIT"\nexit $code\n')
        os.chmod(self.wrapper, 0o755)
        env = dict(env or home.env())
        env["KORVEL_E2E_APP"] = app
        env["KORVEL_E2E_EXIT"] = self.exit_file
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

    def exit_code(self, timeout=20.0):
        wait_for(lambda: os.path.exists(self.exit_file) and open(self.exit_file).read().strip(), timeout,
                 what="the app to end")
        return int(open(self.exit_file).read().strip())

    def quit(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        self._stop_driver()

    def _stop_driver(self):
        self.driver_process.terminate()
        try:
            self.driver_process.wait(5)
        except subprocess.TimeoutExpired:
            self.driver_process.kill()
        subprocess.run(["pkill", "-f", self.wrapper], check=False)


class PlainApp:
    """The app as a plain child process (no automation)."""

    def __init__(self, home, app=APP, env=None, args=()):
        self.process = subprocess.Popen([app, *args], env=env or home.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait(self, timeout=20.0):
        return self.process.wait(timeout)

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
    """(x, y, width, height) of an X window, from xdotool."""
    out = xdotool("getwindowgeometry", "--shell", window_id)
    values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def choose_menu_item(window_title, submenu_index, item_index):
    """Opens the `submenu_index`-th menu of the window's menu bar with a click and
    activates its `item_index`-th item by keyboard (separators are skipped)."""
    wid = wait_for(lambda: window_ids(window_title), what=f"window {window_title!r}")[0]
    xdotool("windowactivate", "--sync", wid)
    x, y, _, _ = window_geometry(wid)
    # Menu bar entries are about 40 px wide starting at the left edge.
    xdotool("mousemove", str(x + 18 + 40 * submenu_index), str(y + 12), "click", "1")
    time.sleep(0.5)
    for _ in range(item_index + 1):
        xdotool("key", "Down")
    xdotool("key", "Return")
