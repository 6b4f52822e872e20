"""The GTK platform on its own (platform_probe) under Xvfb: window lifetimes and
how a run ends or starts again."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../e2e"))
from harness import test_environment  # noqa: E402

PROBE = os.environ.get("KORVEL_PROBE", "platform_probe")


class PlatformProbe(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="korvel-probe-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.log = os.path.join(self.home, "starts")

    def run_probe(self, scenario):
        """Runs the probe to its end; returns the exit code and how often it started."""
        env = test_environment(self.home)
        env["KORVEL_PROBE_LOG"] = self.log
        result = subprocess.run([PROBE, scenario], env=env, capture_output=True, text=True, timeout=120)
        with open(self.log) as f:
            starts = len(f.read().splitlines())
        return result.returncode, starts, result.stderr

    def test_an_auxiliary_window_closes_cleanly_again_and_again(self):
        code, starts, stderr = self.run_probe("open-and-close")
        self.assertEqual((code, starts), (0, 1), stderr)

    def test_a_restart_asked_for_while_the_run_ends_starts_it_again(self):
        for scenario in ("exit-then-restart", "restart-from-worker-at-exit"):
            with self.subTest(scenario):
                if os.path.exists(self.log):
                    os.remove(self.log)
                code, starts, stderr = self.run_probe(scenario)
                # The second start ends by itself with 0.
                self.assertEqual((code, starts), (0, 2), stderr)


if __name__ == "__main__":
    unittest.main()
