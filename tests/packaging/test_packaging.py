"""Packaging and the release flow, run on the built application.

packaging/appimage.sh is run on a copy of the built executable whose
package-kind marker says DEB, so that the tests see packaging set it to APP;
packaging/release.sh is run with a throwaway minisign key on the same
executable (--prebuilt-app: building the application again would take minutes).
"""

import base64
import configparser
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
APPIMAGE_SH = os.path.join(ROOT, "packaging", "appimage.sh")
RELEASE_SH = os.path.join(ROOT, "packaging", "release.sh")
PACKAGE_KIND_PY = os.path.join(ROOT, "packaging", "package_kind.py")

BUILD_DIR = os.environ.get("KORVEL_BUILD_DIR", os.path.join(ROOT, "build"))
APP = os.environ.get("KORVEL_APP", os.path.join(BUILD_DIR, "korvel-workspace"))
APP_VERSION = os.environ.get("KORVEL_APP_VERSION", "0.2.0")
RELEASE_TOOL = os.environ.get("KORVEL_RELEASE", os.path.join(BUILD_DIR, "korvel-release"))
PROBE = os.environ.get("KORVEL_PACKAGE_PROBE", os.path.join(BUILD_DIR, "tests", "packaging", "korvel_package_probe"))

MARKER_PREFIX = b"KORVEL-PACKAGE-KIND-v1::"
MARKER = re.compile(re.escape(MARKER_PREFIX) + b"[A-Z]{3}")
IDENTIFIER = "app.korvelworkspace"
ENDPOINT = "https://updates.korvel.app/korvel-workspace/updates/latest.json"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def markers(data):
    return [m.group(0)[len(MARKER_PREFIX):].decode() for m in MARKER.finditer(data)]


def with_marker(data, letters):
    """The bytes with the letters of their only marker replaced."""
    (match,) = list(MARKER.finditer(data))
    at = match.start() + len(MARKER_PREFIX)
    return data[:at] + letters + data[at + 3:]


def run(args, env=None, cwd=None):
    return subprocess.run(args, capture_output=True, text=True, env=env, cwd=cwd, timeout=120)


def no_tool_env(**extra):
    env = dict(os.environ)
    env["APPIMAGETOOL"] = ""
    env.update(extra)
    return env


def png_image(data):
    """Decodes a non-interlaced 8-bit RGBA PNG: (width, height, rows of RGBA bytes).
    Checks the signature, every chunk's CRC and the image data's length."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"CRC of {kind}"
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b""), [c[0] for c in chunks]
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, compression, filtering, interlace) == (8, 6, 0, 0, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4 + 1
    assert len(raw) == height * stride, "image data length"
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    assert all(row[0] == 0 for row in rows), "filter type of every row"
    return width, height, [row[1:] for row in rows]


class PackageKindMarker(unittest.TestCase):
    """packaging/package_kind.py on small files holding markers."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvel-kind-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def file(self, content):
        path = os.path.join(self.dir, "exe")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def test_set_rewrites_only_the_three_letters(self):
        for before in (b"DEB", b"RPM", b"APP", b"MSI", b"NSS", b"ZZZ"):
            for letters in ("APP", "DEB", "RPM"):
                with self.subTest(before=before, letters=letters):
                    content = b"\x7fELF head " + MARKER_PREFIX + before + b"\0 tail \xff"
                    path = self.file(content)
                    result = run([sys.executable, PACKAGE_KIND_PY, "set", path, letters])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(read(path), content.replace(MARKER_PREFIX + before, MARKER_PREFIX + letters.encode()))
                    shown = run([sys.executable, PACKAGE_KIND_PY, "show", path])
                    self.assertEqual(shown.stdout, letters + "\n")

    def test_refusals_leave_the_file_as_it_was(self):
        one = b"x" + MARKER_PREFIX + b"DEB" + b"y"
        cases = [
            ("no marker", b"\x7fELF nothing here", "APP", "no package-kind marker"),
            ("prefix without letters", b"\x7fELF " + MARKER_PREFIX + b"ap", "APP", "no package-kind marker"),
            ("two markers", one + one, "APP", "2 package-kind markers"),
            ("unknown kind", one, "XYZ", "must be one of"),
            ("lower case kind", one, "app", "must be one of"),
        ]
        for name, content, letters, message in cases:
            with self.subTest(name):
                path = self.file(content)
                result = run([sys.executable, PACKAGE_KIND_PY, "set", path, letters])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(read(path), content)


class AppImagePackaging(unittest.TestCase):
    """packaging/appimage.sh without an AppImage tool, on a copy of the built
    application whose marker says DEB."""

    VERSION = "9.8.7-rc.1"
    NAME = f"Korvel_Workspace-{VERSION}-x86_64.AppImage"

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvel-appimage-")
        cls.input_app = os.path.join(cls.dir, "korvel-workspace")
        with open(cls.input_app, "wb") as f:
            f.write(with_marker(read(APP), b"DEB"))
        os.chmod(cls.input_app, 0o700)
        cls.out = os.path.join(cls.dir, "out")
        cls.result = run([APPIMAGE_SH, "--build-dir", BUILD_DIR, "--app", cls.input_app, "--version", cls.VERSION,
                          "--out", cls.out], env=no_tool_env())
        cls.appdir = os.path.join(cls.out, "Korvel_Workspace.AppDir")
        cls.package = os.path.join(cls.out, cls.NAME + ".tar.gz")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)

    def test_outputs_are_the_appdir_and_the_update_package(self):
        self.assertEqual(sorted(os.listdir(self.out)), sorted(["Korvel_Workspace.AppDir", self.NAME + ".tar.gz"]))

    def test_says_clearly_that_no_appimage_was_built(self):
        self.assertIn("No AppImage tool is installed", self.result.stdout)
        self.assertIn("the AppImage itself was not built", self.result.stdout)
        self.assertIn(self.package, self.result.stdout)

    def test_appdir_layout(self):
        # path in the AppDir -> what it must be
        expected = {
            "AppRun": "executable",
            f"{IDENTIFIER}.desktop": "file",
            f"{IDENTIFIER}.png": "file",
            ".DirIcon": f"link:{IDENTIFIER}.png",
            "usr/bin/korvel-workspace": "executable",
            f"usr/share/applications/{IDENTIFIER}.desktop": "file",
            f"usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png": "file",
            f"usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png": "file",
            f"usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png": "file",
            f"usr/share/metainfo/{IDENTIFIER}.appdata.xml": "file",
        }
        found = {}
        for folder, dirs, files in os.walk(self.appdir):
            for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, self.appdir)
                if os.path.islink(path):
                    found[rel] = "link:" + os.readlink(path)
                elif os.stat(path).st_mode & 0o111:
                    found[rel] = "executable"
                else:
                    found[rel] = "file"
        self.assertEqual(found, expected)

    def test_desktop_entry(self):
        paths = [os.path.join(self.appdir, f"{IDENTIFIER}.desktop"),
                 os.path.join(self.appdir, "usr/share/applications", f"{IDENTIFIER}.desktop")]
        self.assertEqual(read(paths[0]), read(paths[1]))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(paths[0], encoding="utf-8")
        self.assertEqual(entry.sections(), ["Desktop Entry"])
        values = dict(entry["Desktop Entry"])
        expected = {
            "Type": "Application",
            "Name": "Korvel Workspace",
            "Comment": "Offline criminal-korvel workspace",
            "Exec": "korvel-workspace",
            "Icon": IDENTIFIER,
            "Terminal": "false",
            "X-AppImage-Version": self.VERSION,
        }
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(values.get(key), value)
        self.assertTrue(values["Categories"].endswith(";"))
        # The names it uses exist in the AppDir.
        self.assertTrue(os.access(os.path.join(self.appdir, "usr/bin", values["Exec"]), os.X_OK))
        self.assertTrue(os.path.isfile(os.path.join(self.appdir, values["Icon"] + ".png")))

    def test_icons_are_the_app_icon_at_each_size(self):
        icons = {
            f"usr/share/icons/hicolor/32x32/apps/{IDENTIFIER}.png": 32,
            f"usr/share/icons/hicolor/128x128/apps/{IDENTIFIER}.png": 128,
            f"usr/share/icons/hicolor/256x256/apps/{IDENTIFIER}.png": 256,
            f"{IDENTIFIER}.png": 256,
            ".DirIcon": 256,
        }
        for path, size in icons.items():
            with self.subTest(path):
                width, height, rows = png_image(read(os.path.join(self.appdir, path)))
                self.assertEqual((width, height), (size, size))
                # A rounded tile: transparent corner, opaque dark centre edge, light mark.
                self.assertEqual(rows[0][3], 0, "corner alpha")
                middle_left = rows[size // 2][4 * (size // 10):4 * (size // 10) + 4]
                self.assertEqual(middle_left[3], 255)
                self.assertLess(middle_left[0], 0x30)
                pixels = [row[i:i + 4] for row in rows for i in range(0, len(row), 4)]
                self.assertTrue(any(p[0] > 0xe0 and p[3] == 255 for p in pixels), "the light mark")

    def test_metainfo(self):
        tree = ElementTree.parse(os.path.join(self.appdir, f"usr/share/metainfo/{IDENTIFIER}.appdata.xml"))
        component = tree.getroot()
        self.assertEqual(component.tag, "component")
        self.assertEqual(component.get("type"), "desktop-application")
        expected = {
            "id": IDENTIFIER,
            "name": "Korvel Workspace",
            "summary": "Offline criminal-korvel workspace",
            "launchable": f"{IDENTIFIER}.desktop",
        }
        for tag, text in expected.items():
            with self.subTest(tag):
                self.assertEqual(component.findtext(tag), text)
        self.assertEqual([r.get("version") for r in component.iter("release")], [self.VERSION])

    def test_packaged_executable_is_marked_app(self):
        data = read(os.path.join(self.appdir, "usr/bin/korvel-workspace"))
        self.assertEqual(data[:4], b"\x7fELF")
        self.assertEqual(markers(data), ["APP"])
        self.assertEqual(markers(read(self.input_app)), ["DEB"], "the input is left as it was")

    def test_update_package_holds_only_the_executable_under_the_appimage_name(self):
        with tarfile.open(self.package, "r:gz") as archive:
            members = archive.getmembers()
            self.assertEqual([(m.name, m.isfile()) for m in members], [(self.NAME, True)])
            self.assertEqual(members[0].mode & 0o7777, 0o755)
            self.assertEqual((members[0].uid, members[0].gid), (0, 0))
            content = archive.extractfile(members[0]).read()
        self.assertEqual(content, read(os.path.join(self.appdir, "usr/bin/korvel-workspace")))

    def test_the_updater_installs_the_update_package(self):
        target_dir = tempfile.mkdtemp(prefix="korvel-installed-", dir=self.dir)
        target = os.path.join(target_dir, "Korvel_Workspace.AppImage")
        with open(target, "wb") as f:
            f.write(b"\x7fELF" + b"previous version" * 8)
        os.chmod(target, 0o700)
        result = run([PROBE, "install", self.package, target], env=dict(os.environ, TMPDIR=target_dir))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(target), read(os.path.join(self.appdir, "usr/bin/korvel-workspace")))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o755, "the entry's mode")
        self.assertEqual(sorted(os.listdir(target_dir)), ["Korvel_Workspace.AppImage"], "no scratch left")

    def test_the_startup_installation_finds_the_executable_in_the_package(self):
        payload = os.path.join(self.dir, "payload")
        result = run([PROBE, "payload", self.package, payload])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(payload), read(os.path.join(self.appdir, "usr/bin/korvel-workspace")))

    def test_apprun_hands_on_every_argument(self):
        # A copy of the AppDir whose executable prints its arguments and working folder.
        appdir = os.path.join(tempfile.mkdtemp(prefix="korvel-apprun-", dir=self.dir), "App.AppDir")
        shutil.copytree(self.appdir, appdir, symlinks=True)
        exe = os.path.join(appdir, "usr/bin/korvel-workspace")
        with open(exe, "w") as f:
            f.write('#!/bin/sh\npwd\nprintf "[%s]\\n" "$@"\n')
        os.chmod(exe, 0o755)
        link = os.path.join(os.path.dirname(appdir), "linked-AppRun")
        os.symlink(os.path.join(appdir, "AppRun"), link)
        elsewhere = tempfile.mkdtemp(prefix="korvel-cwd-", dir=self.dir)
        argument_lists = [[], ["--automation"], ["a b", "", "*", "$HOME", "--x=1", "new\nline", "ä"]]
        for how, apprun in (("direct", os.path.join(appdir, "AppRun")), ("through a symlink", link)):
            for args in argument_lists:
                with self.subTest(how=how, args=args):
                    result = run([apprun, *args], cwd=elsewhere)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stdout.split("\n", 1)
                    self.assertEqual(lines[0], elsewhere, "the working folder is kept")
                    expected = "".join(f"[{a}]\n" for a in args) if args else "[]\n"
                    self.assertEqual(lines[1], expected)


class AppImagePackagingWithTool(unittest.TestCase):
    """With an AppImage tool, the script hands it the AppDir and makes no tar."""

    def test_the_tool_gets_the_appdir_and_the_appimage_name(self):
        work = tempfile.mkdtemp(prefix="korvel-tool-")
        self.addCleanup(shutil.rmtree, work, True)
        tool = os.path.join(work, "fake-appimagetool")
        log = os.path.join(work, "tool.log")
        with open(tool, "w") as f:
            f.write(f'#!/bin/sh\necho "ARCH=$ARCH" > {log}\nprintf "%s\\n" "$@" >> {log}\n'
                    f'cat "$1/usr/bin/korvel-workspace" > "$2"\n')
        os.chmod(tool, 0o755)
        out = os.path.join(work, "out")
        result = run([APPIMAGE_SH, "--build-dir", BUILD_DIR, "--app", APP, "--version", "1.0.0", "--out", out],
                     env=dict(os.environ, APPIMAGETOOL=tool))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        appdir = os.path.join(out, "Korvel_Workspace.AppDir")
        appimage = os.path.join(out, "Korvel_Workspace-1.0.0-x86_64.AppImage")
        self.assertEqual(read(log).decode().splitlines(), ["ARCH=x86_64", appdir, appimage])
        self.assertEqual(sorted(os.listdir(out)), ["Korvel_Workspace-1.0.0-x86_64.AppImage", "Korvel_Workspace.AppDir"])
        self.assertNotIn("No AppImage tool", result.stdout)
        self.assertEqual(markers(read(appimage)), ["APP"], "the tool saw the marked executable")


class AppImagePackagingRefusals(unittest.TestCase):
    def test_refusals(self):
        work = tempfile.mkdtemp(prefix="korvel-refuse-")
        self.addCleanup(shutil.rmtree, work, True)
        no_marker = os.path.join(work, "true")
        shutil.copy("/bin/true", no_marker)
        empty_build = os.path.join(work, "empty-build")
        os.mkdir(empty_build)
        out = os.path.join(work, "out")
        cases = [
            ("no build folder", [], "--build-dir is required"),
            ("missing build folder", ["--build-dir", os.path.join(work, "nope")], "no build folder"),
            ("missing executable", ["--build-dir", BUILD_DIR, "--app", os.path.join(work, "nope")], "no executable"),
            ("build without icons", ["--build-dir", empty_build, "--app", APP], "korvel_icons"),
            ("executable without marker", ["--build-dir", BUILD_DIR, "--app", no_marker], "no package-kind marker"),
            ("unknown option", ["--build-dir", BUILD_DIR, "--colour"], "unknown argument '--colour'"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                result = run([APPIMAGE_SH, "--out", out, *args], env=no_tool_env())
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                packages = [f for f in os.listdir(out) if f.endswith(".tar.gz")] if os.path.isdir(out) else []
                self.assertEqual(packages, [])


class ReleaseFlow(unittest.TestCase):
    """packaging/release.sh end to end with a throwaway key (no password)."""

    BASE_URL = "https://downloads.example.test/korvel-workspace/updates"
    NOTES = 'Faster start.\nFixes "quotes", <tags> & tabs\there. Ünïcode ✓\n'

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="korvel-release-")
        cls.key = os.path.join(cls.dir, "release.key")
        cls.pub = os.path.join(cls.dir, "release.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", cls.pub, "-s", cls.key], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
        cls.pubkey_base64 = base64.b64encode(read(cls.pub)).decode()
        cls.notes = os.path.join(cls.dir, "notes.txt")
        with open(cls.notes, "w", encoding="utf-8") as f:
            f.write(cls.NOTES)
        cls.out = os.path.join(cls.dir, "upload")
        cls.name = f"Korvel_Workspace-{APP_VERSION}-x86_64.AppImage.tar.gz"
        cls.result = cls.release(APP_VERSION, "--notes", cls.notes, "--base-url", cls.BASE_URL + "/")

    @classmethod
    def release(cls, version, *extra):
        return run([RELEASE_SH, "--version", version, "--key", cls.key, "--build-dir", BUILD_DIR,
                    "--out", cls.out, "--prebuilt-app", APP, *extra], env=no_tool_env())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)

    def manifest(self):
        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_upload_folder_holds_the_package_its_signature_and_the_manifest(self):
        self.assertEqual(sorted(os.listdir(self.out)), sorted([self.name, self.name + ".minisig", "latest.json"]))
        self.assertIn(f"Upload {self.name}", self.result.stdout)
        self.assertIn(ENDPOINT, self.result.stdout)

    def test_manifest(self):
        manifest = self.manifest()
        self.assertEqual(list(manifest), ["version", "notes", "pub_date", "platforms"])
        self.assertEqual(manifest["version"], APP_VERSION)
        self.assertEqual(manifest["notes"], self.NOTES)
        self.assertRegex(manifest["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        url = f"{self.BASE_URL}/{self.name}"
        signature = base64.b64encode(read(os.path.join(self.out, self.name + ".minisig"))).decode()
        expected = {key: {"url": url, "signature": signature} for key in ("linux-x86_64-appimage", "linux-x86_64")}
        self.assertEqual(manifest["platforms"], expected)

    def test_trusted_comment_names_timestamp_file_and_version(self):
        signature = base64.b64decode(self.manifest()["platforms"]["linux-x86_64-appimage"]["signature"]).decode()
        lines = signature.split("\n")
        self.assertTrue(lines[2].startswith("trusted comment: "), lines)
        fields = lines[2][len("trusted comment: "):].split("\t")
        self.assertEqual([f.split(":", 1)[0] for f in fields], ["timestamp", "file", "version"])
        self.assertRegex(fields[0], r"^timestamp:\d+$")
        self.assertEqual(fields[1:], [f"file:{self.name}", f"version:{APP_VERSION}"])

    def test_signature_verifies_as_the_application_accepts_it(self):
        package = os.path.join(self.out, self.name)
        tampered = os.path.join(self.dir, "tampered.tar.gz")
        data = bytearray(read(package))
        data[len(data) // 2] ^= 0x01
        with open(tampered, "wb") as f:
            f.write(data)
        other_pub = os.path.join(self.dir, "other.pub")
        if not os.path.exists(other_pub):
            subprocess.run(["minisign", "-G", "-W", "-p", other_pub, "-s", os.path.join(self.dir, "other.key")],
                           check=True, capture_output=True, stdin=subprocess.DEVNULL)
        other_key = base64.b64encode(read(other_pub)).decode()
        for platform, entry in self.manifest()["platforms"].items():
            cases = [
                ("as released", self.pubkey_base64, APP_VERSION, package, 0, "accepted"),
                ("another announced version", self.pubkey_base64, "99.0.0", package, 1, "was signed for version"),
                ("altered package", self.pubkey_base64, APP_VERSION, tampered, 1, "The signature verification failed"),
                ("another key", other_key, APP_VERSION, package, 1, "different key"),
            ]
            for name, key, version, file, code, message in cases:
                with self.subTest(platform=platform, case=name):
                    result = run([RELEASE_TOOL, "verify", "--pubkey", key, "--signature", entry["signature"],
                                  "--version", version, file])
                    self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                    self.assertIn(message, result.stdout + result.stderr)

    def test_minisign_itself_verifies_the_package(self):
        result = run(["minisign", "-V", "-p", self.pub, "-m", os.path.join(self.out, self.name)])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_updater_installs_the_released_package(self):
        target_dir = tempfile.mkdtemp(prefix="korvel-installed-", dir=self.dir)
        target = os.path.join(target_dir, "Korvel_Workspace.AppImage")
        with open(target, "wb") as f:
            f.write(b"\x7fELF" + b"previous version" * 8)
        result = run([PROBE, "install", os.path.join(self.out, self.name), target],
                     env=dict(os.environ, TMPDIR=target_dir))
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = read(target)
        self.assertEqual(installed[:4], b"\x7fELF")
        self.assertEqual(markers(installed), ["APP"])

    def test_warns_when_the_executable_lacks_the_signing_public_key(self):
        # The built application carries the committed key, not this throwaway one.
        if self.pubkey_base64.encode() in read(APP):
            self.skipTest("the build carries this key")
        self.assertIn("does not carry the public key", self.result.stderr)

    def test_a_second_release_replaces_the_first_in_the_upload_folder(self):
        folder = os.path.join(self.dir, "second")
        result = run([RELEASE_SH, "--version", "0.0.1", "--key", self.key, "--pubkey", self.pub,
                      "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP], env=no_tool_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run([RELEASE_SH, "--version", "0.0.2", "--key", self.key, "--pubkey", self.pub,
                      "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP,
                      "--endpoint", "https://mirror.example.test/korvel-workspace/updates/latest.json"],
                     env=no_tool_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        name = "Korvel_Workspace-0.0.2-x86_64.AppImage.tar.gz"
        self.assertEqual(sorted(os.listdir(folder)), sorted([name, name + ".minisig", "latest.json"]))
        with open(os.path.join(folder, "latest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["version"], "0.0.2")
        self.assertNotIn("notes", manifest)
        # Without a base URL, packages sit beside the endpoint's latest.json.
        self.assertEqual(manifest["platforms"]["linux-x86_64"]["url"],
                         f"https://mirror.example.test/korvel-workspace/updates/{name}")

    def test_refusals_before_anything_is_built(self):
        missing = os.path.join(self.dir, "missing")
        cases = [
            ("no version", ["--key", self.key], "the version is required"),
            ("two-part version", ["--version", "1.2", "--key", self.key], "semantic version"),
            ("leading v", ["--version", "v1.2.0", "--key", self.key], "semantic version"),
            ("leading zero", ["--version", "1.02.0", "--key", self.key], "semantic version"),
            ("no key", ["--version", "1.2.0"], "secret key is required"),
            ("missing key", ["--version", "1.2.0", "--key", missing], "no secret key file"),
            ("missing notes", ["--version", "1.2.0", "--key", self.key, "--notes", missing], "no notes file"),
            ("plain http base", ["--version", "1.2.0", "--key", self.key, "--base-url", "http://x.test/u"],
             "must be an https URL"),
            ("plain http endpoint", ["--version", "1.2.0", "--key", self.key, "--endpoint", "http://x.test/l.json"],
             "must be an https URL"),
            ("option without value", ["--version"], "--version needs a value"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                folder = os.path.join(self.dir, "refused")
                result = run([RELEASE_SH, "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP, *args],
                             env=no_tool_env())
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    unittest.main()
