"""What the self-contained AppImage runs on this machine, which has its own
WebKitGTK: every process of the app runs an executable from inside the
AppImage, every library mapped into them comes from inside it or is the host's
by the host list, and the app works in the folder it was started from."""

import os
import subprocess
import tempfile
import time
import unittest

from appimage_runs import APPIMAGE, Display, Run, executable, host_group, launcher_environment, mapped_libraries, \
    outside_libraries, process_tree, still_painted, workspace_frame

HOST_WEBKIT = "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0"
WEBKIT_PROCESSES = {"WebKitWebProcess", "WebKitNetworkProcess"}


def environ(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)


def driver_dependencies(libraries):
    """What the loader of this machine brings in for `libraries` (the host's own graphics libraries)."""
    found = set()
    for library in libraries:
        out = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
        found.update(os.path.realpath(line.split(" => ")[1].split(" (")[0])
                     for line in out.splitlines() if " => /" in line)
    return found


class Processes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(APPIMAGE):
            raise AssertionError(f"missing {APPIMAGE}: build the target korvel-appimage-bundled first")
        if not os.path.exists(HOST_WEBKIT):
            raise unittest.SkipTest("this machine has no WebKitGTK of its own")
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def running_app(self, cwd, home, *args):
        env = launcher_environment(self.display.name, home)
        run = Run([APPIMAGE, *args], env=env, cwd=cwd)
        self.addCleanup(run.stop)
        try:
            workspace_frame(self.display, timeout=120)
        except AssertionError:
            self.fail(f"no workspace painted; the run says:\n{run.output()}")
        self.assertTrue(still_painted(self.display), run.output())
        return run

    def check_processes(self, run, cwd):
        pid = run.process.pid
        appdir = environ(pid)[b"APPDIR"].decode()
        self.assertEqual(os.readlink(f"/proc/{pid}/cwd"), cwd, "the app works in the folder it was started from")
        # The web processes start once the page loads; let all of them be up.
        time.sleep(1)
        processes = {p: executable(p) for p in process_tree(pid)}
        names = {os.path.basename(path) for path in processes.values()}
        self.assertTrue(WEBKIT_PROCESSES <= names, processes)
        graphics = set()
        for p, path in processes.items():
            with self.subTest(process=path):
                self.assertTrue(path.startswith(appdir + "/") or path == os.path.realpath(APPIMAGE), path)
                self.assertNotIn(HOST_WEBKIT, mapped_libraries(p))
                graphics.update(library for library in mapped_libraries(p)
                                if host_group(os.path.basename(library)) == "graphics")
        # The host's graphics libraries may bring what they need themselves.
        allowed = driver_dependencies(graphics)
        for p, path in processes.items():
            with self.subTest(process=path):
                self.assertEqual([library for library in outside_libraries(p, appdir)
                                  if os.path.realpath(library) not in allowed], [])

    def test_from_the_root_folder_and_from_home(self):
        home = tempfile.mkdtemp(prefix="korvel-processes-")
        for cwd in ("/", home):
            with self.subTest(cwd=cwd):
                run = self.running_app(cwd, home)
                self.check_processes(run, cwd)
                run.stop()

    def test_extract_and_run(self):
        home = tempfile.mkdtemp(prefix="korvel-processes-")
        run = self.running_app(home, home, "--appimage-extract-and-run")
        self.check_processes(run, home)


if __name__ == "__main__":
    unittest.main()
