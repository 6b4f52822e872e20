"""The self-contained AppImage in a minimal Debian 12 root (debootstrap
minbase and fuse3: no GTK, no WebKitGTK, no libcurl, no fonts, no graphics
libraries, no CA bundle), started as a desktop launcher starts it: an empty
environment but DISPLAY, HOME and PATH."""

import json
import os
import unittest

from appimage_runs import APPIMAGE, MINIMAL_ROOT, Display, confined_script, launcher_environment, Run, \
    still_painted, workspace_frame
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import UpdateServer, wait_for  # noqa: E402

CA_PLACE = "/etc/pki/tls/certs/ca-bundle.crt"


@unittest.skipUnless(os.geteuid() == 0, "chroot and mounts need root")
class MinimalRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (APPIMAGE, os.path.join(MINIMAL_ROOT, ".complete")):
            if not os.path.isfile(path):
                raise AssertionError(f"missing {path}: build the target korvel-appimage-bundled and run the "
                                     f"test minimal_root.setup first")
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def start(self, cwd="/", with_fuse=True, extra_lines=()):
        env = [f"{k}={v}" for k, v in launcher_environment(self.display.name, "/root").items()]
        if not with_fuse:
            env.append("APPIMAGE_EXTRACT_AND_RUN=1")
        script = confined_script(MINIMAL_ROOT, APPIMAGE, cwd, with_fuse, extra_lines)
        run = Run(["unshare", "--mount", "sh", "-c", script, "confined", *env], env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        self.addCleanup(run.stop)
        return run

    def assert_paints(self, run):
        try:
            workspace_frame(self.display, timeout=120)
        except AssertionError:
            self.fail(f"no workspace painted; the run says:\n{run.output()}")
        self.assertTrue(still_painted(self.display), f"the page went away; the run says:\n{run.output()}")
        self.assertIsNone(run.process.poll(), run.output())

    def test_paints_through_fuse_from_the_root_folder_and_from_home(self):
        for cwd in ("/", "/root"):
            with self.subTest(cwd=cwd):
                run = self.start(cwd)
                self.assert_paints(run)
                run.stop()

    def test_paints_without_fuse_in_extract_and_run_mode(self):
        self.assert_paints(self.start(with_fuse=False))

    def test_update_check_trusts_a_ca_bundle_where_fedora_keeps_it(self):
        server = UpdateServer()
        self.addCleanup(server.stop)
        server.set_routes({"/latest.json": {"status": 204}})
        settings = json.dumps({"endpoints": [server.url("/latest.json")]})
        run = self.start(extra_lines=[
            'mount -t tmpfs tmpfs "$R/etc/pki" && mkdir -p "$R/etc/pki/tls/certs"',
            f"cp '{server.ca_file}' \"$R{CA_PLACE}\"",
            'mkdir -p "$R/root/.config/app.korvelworkspace"',
            f"printf '%s' '{settings}' > \"$R/root/.config/app.korvelworkspace/update-settings.json\"",
        ])
        self.assert_paints(run)
        # The check runs 5 s after the window has opened.
        wait_for(lambda: "/latest.json" in server.requests(), timeout=60, what="the update check")


if __name__ == "__main__":
    unittest.main()
