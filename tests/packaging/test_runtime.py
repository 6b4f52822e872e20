"""The AppImage runtime on a small AppImage made here: the runtime the build
made, followed by a SquashFS image of an AppDir whose programs report what
they see. The application side is a copy of dash and of sleep inside the
image, so that its process really runs from the mount."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD_DIR = os.environ.get("KORVEL_BUILD_DIR", os.path.join(ROOT, "build"))
RUNTIME = os.environ.get("KORVEL_RUNTIME", os.path.join(BUILD_DIR, "packaging", "runtime", "korvel-appimage-runtime"))

APPRUN = """#!/bin/sh
case "$1" in
    wait) echo "$APPDIR" > "$2"; exec "$APPDIR/usr/bin/sleep" 60 ;;
    *) exec "$APPDIR/usr/bin/sh" "$APPDIR/usr/bin/app.sh" "$@" ;;
esac
"""
# report: prints what the application sees and ends with status 7.
# restart FIRST SECOND NEW: the first run notes its AppDir in FIRST and waits
# for FIRST.go; then it puts the AppImage NEW in place of its own file and
# starts its AppImage again in the same process, as the application's restart
# does; the second run notes its AppDir and version in SECOND and waits.
APP_SH = """case "$1" in
report)
    echo "APPIMAGE=$APPIMAGE"; echo "APPDIR=$APPDIR"; echo "OWD=$OWD"; echo "ARGV0=$ARGV0"; echo "PWD=$(pwd)"
    shift; for a in "$@"; do echo "[$a]"; done
    cat "$APPDIR/usr/share/version"
    exit 7 ;;
restart)
    if [ -z "$RESTARTED" ]; then
        echo "$APPDIR" > "$2"
        while [ ! -e "$2.go" ]; do "$APPDIR/usr/bin/sleep" 0.05; done
        cp "$4" "$APPIMAGE.new" && mv "$APPIMAGE.new" "$APPIMAGE"
        export RESTARTED=1
        exec "$APPIMAGE" restart "$2" "$3" "$4"
    fi
    echo "$APPDIR $(cat "$APPDIR/usr/share/version")" > "$3"
    exec "$APPDIR/usr/bin/sleep" 60 ;;
esac
"""


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(predicate, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def mounted_below(folder):
    with open("/proc/self/mountinfo") as f:
        return [line.split()[4] for line in f if line.split()[4].startswith(folder + "/")]


def make_appimage(work, name, version):
    appdir = os.path.join(work, name + ".AppDir")
    os.makedirs(os.path.join(appdir, "usr/bin"))
    os.makedirs(os.path.join(appdir, "usr/share"))
    for path, text, mode in (("AppRun", APPRUN, 0o755), ("usr/bin/app.sh", APP_SH, 0o644),
                             ("usr/share/version", version + "\n", 0o644)):
        with open(os.path.join(appdir, path), "w") as f:
            f.write(text)
        os.chmod(os.path.join(appdir, path), mode)
    shutil.copy(os.path.realpath(shutil.which("dash")), os.path.join(appdir, "usr/bin/sh"))
    shutil.copy(shutil.which("sleep"), os.path.join(appdir, "usr/bin/sleep"))
    os.symlink("usr/share/version", os.path.join(appdir, "version-link"))
    image = os.path.join(work, name + ".squashfs")
    subprocess.run(["mksquashfs", appdir, image, "-comp", "zstd", "-noappend", "-root-owned", "-quiet",
                    "-no-progress"], check=True, capture_output=True)
    appimage = os.path.join(work, name + ".AppImage")
    with open(appimage, "wb") as f:
        f.write(read(RUNTIME) + read(image))
    os.chmod(appimage, 0o755)
    return appimage


class RuntimeCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="korvel-runtime-")
        cls.appimage_v1 = make_appimage(cls.work, "Sample-1", "one")
        cls.appimage_v2 = make_appimage(cls.work, "Sample-2", "two")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # The runtime's private folders go here, where leftovers are easy to see.
        self.tmp = tempfile.mkdtemp(prefix="tmp-", dir=self.work)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.folder = tempfile.mkdtemp(prefix="user-", dir=self.work)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.appimage = os.path.join(self.folder, "Sample.AppImage")
        shutil.copy(self.appimage_v1, self.appimage)

    def env(self, **extra):
        env = dict(os.environ, TMPDIR=self.tmp)
        env.pop("APPIMAGE_EXTRACT_AND_RUN", None)
        env.update(extra)
        return env

    def run_appimage(self, args, env=None, cwd=None, argv0=None):
        return subprocess.run([argv0 or self.appimage, *args], executable=self.appimage, capture_output=True,
                              text=True, env=env or self.env(), cwd=cwd, timeout=60)

    def assert_nothing_left(self):
        wait_for(lambda: not os.listdir(self.tmp) and not mounted_below(self.tmp), what="the runtime to clean up")

    def start_waiting(self, env):
        note = os.path.join(tempfile.mkdtemp(dir=self.folder), "appdir")
        process = subprocess.Popen([self.appimage, "wait", note], env=env, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        appdir = wait_for(lambda: os.path.exists(note) and read(note).decode().strip(), what="the application")
        return process, appdir


MODES = [("mounted through FUSE", {}), ("extracted", {"APPIMAGE_EXTRACT_AND_RUN": "1"})]


class RunningTheApplication(RuntimeCase):
    def test_apprun_gets_the_arguments_the_environment_and_hands_back_the_status(self):
        args = ["a b", "", "*", "--x=1", "new\nline", "ä"]
        cwd = tempfile.mkdtemp(prefix="cwd-", dir=self.folder)
        for name, extra in MODES:
            with self.subTest(name):
                result = self.run_appimage(["report", *args], env=self.env(**extra), cwd=cwd, argv0="started-as")
                self.assertEqual(result.returncode, 7, result.stderr)
                lines = result.stdout.split("\n")
                seen = dict(line.split("=", 1) for line in lines[:5])
                self.assertEqual(seen["APPIMAGE"], self.appimage)
                self.assertEqual(seen["OWD"], cwd)
                self.assertEqual(seen["PWD"], cwd, "the working folder is kept")
                self.assertEqual(seen["ARGV0"], "started-as")
                self.assertEqual(os.path.dirname(seen["APPDIR"]), self.tmp)
                self.assertTrue(os.path.basename(seen["APPDIR"]).startswith(".mount_" if not extra else ".extracted_"))
                self.assertEqual("\n".join(lines[5:]), "".join(f"[{a}]\n" for a in args) + "one\n")
                self.assert_nothing_left()

    def test_nothing_is_left_behind_however_the_application_ends(self):
        endings = [("ends by itself", None), ("SIGTERM", signal.SIGTERM), ("SIGKILL", signal.SIGKILL)]
        for mode, extra in MODES:
            for ending, sent in endings:
                with self.subTest(mode=mode, ending=ending):
                    if sent is None:
                        self.assertEqual(self.run_appimage(["report"], env=self.env(**extra)).returncode, 7)
                    else:
                        process, appdir = self.start_waiting(self.env(**extra))
                        self.assertEqual(mounted_below(self.tmp), [appdir] if not extra else [])
                        process.send_signal(sent)
                        self.assertEqual(process.wait(20), -sent, "the status is the application's")
                    self.assert_nothing_left()

    def test_a_restart_into_the_replaced_appimage_leaves_the_old_appdir(self):
        """The application replaces its AppImage while running from it and
        starts it again in the same process straight away: the new version
        runs from a new AppDir, and the old one is gone while it runs."""
        for mode, extra in MODES:
            with self.subTest(mode):
                shutil.copy(self.appimage_v1, self.appimage)
                first, second = os.path.join(self.folder, "first"), os.path.join(self.folder, "second")
                for note in (first, first + ".go", second):
                    if os.path.exists(note):
                        os.remove(note)
                process = subprocess.Popen([self.appimage, "restart", first, second, self.appimage_v2],
                                           env=self.env(**extra), stdin=subprocess.DEVNULL)
                self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
                wait_for(lambda: os.path.exists(first), what="the first run")
                # At once, as a start that installs a staged update does: the
                # first run may be inside its AppDir for a few milliseconds only.
                open(first + ".go", "w").close()
                new_appdir, version = wait_for(lambda: os.path.exists(second) and read(second).decode().split(),
                                               what="the second run")
                old_appdir = read(first).decode().strip()
                self.assertEqual(version, "two")
                self.assertNotEqual(new_appdir, old_appdir)
                wait_for(lambda: not os.path.exists(old_appdir), what="the old AppDir to go")
                self.assertEqual(os.listdir(self.tmp), [os.path.basename(new_appdir)])
                self.assertEqual(mounted_below(self.tmp), [new_appdir] if not extra else [])
                self.assertEqual(read(self.appimage), read(self.appimage_v2))
                process.kill()
                process.wait()
                self.assert_nothing_left()

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "hides /dev/fuse in a mount namespace")
    def test_without_fuse_it_says_how_to_run_and_extract_and_run_works(self):
        def without_fuse(*args):
            script = 'mount -t tmpfs none /dev && exec "$@"'
            return subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", self.appimage, *args],
                                  capture_output=True, text=True, env=self.env(), timeout=60)

        result = without_fuse("report")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        for text in ("Cannot mount " + self.appimage, "/dev/fuse", "sudo apt install fuse3",
                     "--appimage-extract-and-run", "APPIMAGE_EXTRACT_AND_RUN=1"):
            self.assertIn(text, result.stderr)
        self.assert_nothing_left()

        result = without_fuse("--appimage-extract-and-run", "report", "x")
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertTrue(result.stdout.endswith("[x]\none\n"), result.stdout)
        self.assert_nothing_left()


def helpers_of(appimage, other_than):
    """The processes that run the runtime of `appimage` (its helpers), but `other_than`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == appimage and int(pid) != other_than:
                found.append(int(pid))
        except OSError:
            pass
    return found


class LeftBehind(RuntimeCase):
    def test_folders_of_a_killed_helper_are_cleared_at_the_next_start(self):
        """A helper killed with SIGKILL leaves a dead mount or an extracted
        AppDir; the next start clears them, but not a folder still in use nor
        one of another user."""
        foreign = os.path.join(self.tmp, ".extracted_foreign")
        os.mkdir(foreign)
        if os.geteuid() == 0:
            os.chown(foreign, 65534, 65534)
        for mode, extra in MODES:
            with self.subTest(mode):
                process, appdir = self.start_waiting(self.env(**extra))
                for pid in helpers_of(self.appimage, process.pid):
                    os.kill(pid, signal.SIGKILL)
                wait_for(lambda: not helpers_of(self.appimage, process.pid), what="the helpers to end")
                process.kill()
                process.wait()
                self.assertIn(os.path.basename(appdir), os.listdir(self.tmp), "nothing left behind to clear")

                live, live_appdir = self.start_waiting(self.env(APPIMAGE_EXTRACT_AND_RUN="1"))
                result = self.run_appimage(["report"], env=self.env(**extra))
                self.assertEqual(result.returncode, 7, result.stderr)
                self.assertNotIn(os.path.basename(appdir), os.listdir(self.tmp))
                self.assertNotIn(appdir, mounted_below(self.tmp))
                self.assertTrue(os.path.isdir(live_appdir), "the folder of a running application was removed")
                live.kill()
                live.wait()
                wait_for(lambda: os.listdir(self.tmp) == [".extracted_foreign"], what="the runtime to clean up")

    def test_a_damaged_appimage_says_so(self):
        runtime, whole = read(RUNTIME), read(self.appimage_v1)
        cases = [("cut short", whole[: len(runtime) + (len(whole) - len(runtime)) // 2]), ("without its image", runtime)]
        for name, content in cases:
            with open(self.appimage, "wb") as f:
                f.write(content)
            for how, extra in MODES + [("extracted here", {})]:
                with self.subTest(damage=name, run=how):
                    args = ["--appimage-extract"] if how == "extracted here" else ["report"]
                    result = self.run_appimage(args, env=self.env(**extra), cwd=self.folder)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(self.appimage + " is damaged", result.stderr)
                    self.assertNotIn("fuse", result.stderr.lower())
        self.assertEqual(os.listdir(self.tmp), [])


class Options(RuntimeCase):
    def test_printing_options(self):
        runtime_size = os.path.getsize(RUNTIME)
        cases = [
            ("--appimage-offset", f"{runtime_size}\n"),
            ("--appimage-updateinformation", "\n"),
        ]
        for option, expected in cases:
            with self.subTest(option):
                result = self.run_appimage([option])
                self.assertEqual((result.returncode, result.stdout), (0, expected), result.stderr)
        help_text = self.run_appimage(["--appimage-help"]).stdout
        for option in ("--appimage-extract ", "--appimage-extract-and-run", "--appimage-mount", "--appimage-offset",
                       "--appimage-updateinformation", "--appimage-version", "APPIMAGE_EXTRACT_AND_RUN=1"):
            self.assertIn(option, help_text)
        self.assertRegex(self.run_appimage(["--appimage-version"]).stdout, r"runtime \d+\.\d+\.\d+")
        unknown = self.run_appimage(["--appimage-colour"])
        self.assertEqual(unknown.returncode, 1)
        self.assertIn("Unknown option --appimage-colour", unknown.stderr)
        # Only the first argument is the runtime's.
        self.assertEqual(self.run_appimage(["report", "--appimage-offset"]).returncode, 7)

    def test_extract_writes_squashfs_root_in_the_working_folder(self):
        cases = [
            (None, {"AppRun", "version-link", "usr", "usr/bin", "usr/bin/sh", "usr/bin/sleep", "usr/bin/app.sh",
                    "usr/share", "usr/share/version"}),
            ("usr/bin/*.sh", {"usr", "usr/bin", "usr/bin/app.sh"}),
        ]
        for pattern, expected in cases:
            with self.subTest(pattern=pattern):
                cwd = tempfile.mkdtemp(prefix="extract-", dir=self.folder)
                result = self.run_appimage(["--appimage-extract", *([pattern] if pattern else [])], cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                root = os.path.join(cwd, "squashfs-root")
                found = {os.path.relpath(os.path.join(d, n), root) for d, dirs, files in os.walk(root)
                         for n in dirs + files}
                self.assertEqual(found, expected)
                self.assertEqual(read(os.path.join(root, "usr/bin/app.sh")).decode(), APP_SH)
                self.assertEqual(os.stat(os.path.join(root, "usr/bin/app.sh")).st_mode & 0o777, 0o644)
                if pattern is None:
                    self.assertEqual(os.stat(os.path.join(root, "AppRun")).st_mode & 0o777, 0o755)
                    self.assertEqual(os.readlink(os.path.join(root, "version-link")), "usr/share/version")
                    self.assertEqual(read(os.path.join(root, "usr/bin/sleep")), read(shutil.which("sleep")))
        self.assertEqual(os.listdir(self.tmp), [])

    def test_extract_never_writes_through_a_link_or_into_another_users_folder(self):
        elsewhere = tempfile.mkdtemp(prefix="elsewhere-", dir=self.folder)
        cwd = tempfile.mkdtemp(prefix="extract-", dir=self.folder)
        os.symlink(elsewhere, os.path.join(cwd, "squashfs-root"))
        result = self.run_appimage(["--appimage-extract"], cwd=cwd)
        self.assertEqual(result.returncode, 1)
        self.assertIn("squashfs-root: it is a symbolic link", result.stderr)
        self.assertEqual(os.listdir(elsewhere), [])
        if os.geteuid() != 0:
            return  # giving a folder to another user needs root
        cwd = tempfile.mkdtemp(prefix="extract-", dir=self.folder)
        os.mkdir(os.path.join(cwd, "squashfs-root"))
        os.chown(os.path.join(cwd, "squashfs-root"), 65534, 65534)
        result = self.run_appimage(["--appimage-extract"], cwd=cwd)
        self.assertEqual(result.returncode, 1)
        self.assertIn("squashfs-root: it is another user's folder", result.stderr)
        self.assertEqual(os.listdir(os.path.join(cwd, "squashfs-root")), [])

    def test_mount_serves_the_appdir_until_interrupted(self):
        process = subprocess.Popen([self.appimage, "--appimage-mount"], env=self.env(), stdout=subprocess.PIPE,
                                   text=True)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        mountpoint = process.stdout.readline().strip()
        self.assertEqual(mounted_below(self.tmp), [mountpoint])
        self.assertEqual(read(os.path.join(mountpoint, "usr/share/version")), b"one\n")
        self.assertEqual(sorted(os.listdir(mountpoint)), ["AppRun", "usr", "version-link"])
        process.send_signal(signal.SIGINT)
        process.wait(20)
        self.assert_nothing_left()


class RuntimeFile(unittest.TestCase):
    def test_type_2_mark_sections_and_static_libraries(self):
        data = read(RUNTIME)
        self.assertEqual(data[:4], b"\x7fELF")
        self.assertEqual(data[8:11], b"AI\x02")
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        self.assertEqual(shoff + shnum * shentsize, len(data), "the section headers end the file")
        headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
        names = headers[shstrndx][4]
        sections = {data[names + h[0]:data.index(b"\0", names + h[0])].decode(): h for h in headers}
        for name, size in ((".upd_info", 1024), (".sha256_sig", 1024), (".sig_key", 8192)):
            with self.subTest(name):
                kind, offset, length = sections[name][1], sections[name][4], sections[name][5]
                self.assertEqual((kind, length), (1, size), "PROGBITS of the size tools expect")
                self.assertEqual(data[offset:offset + length], bytes(size), "unused, so zero-filled")
        needed = subprocess.run(["objdump", "-p", RUNTIME], capture_output=True, text=True, check=True).stdout
        libraries = {line.split()[1] for line in needed.splitlines() if line.strip().startswith("NEEDED")}
        self.assertLessEqual(libraries, {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}, "FUSE and SquashFS are linked in")


if __name__ == "__main__":
    unittest.main()
