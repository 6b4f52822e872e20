"""Packaging and the release flow, run on the built application.

packaging/appimage.sh is run on a copy of the built executable whose
package-kind marker says DEB, so that the tests see packaging set it to APP;
packaging/release.sh is run with a throwaway minisign key on the same
executable (--prebuilt-app: building the application again would take minutes).
Readers made elsewhere check the AppImage: unsquashfs, the AppImage library,
desktop-file-validate and appstreamcli.
"""

import base64
import configparser
import ctypes
import ctypes.util
import hashlib
import itertools
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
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
RUNTIME = os.environ.get("KORVEL_RUNTIME", os.path.join(BUILD_DIR, "packaging", "runtime", "korvel-appimage-runtime"))
BUNDLED_APPIMAGE = os.environ.get("KORVEL_APPIMAGE", os.path.join(
    BUILD_DIR, "appimage-bundled", f"Korvel_Workspace-{APP_VERSION}-x86_64.AppImage"))

MARKER_PREFIX = b"KORVEL-PACKAGE-KIND-v1::"
MARKER = re.compile(re.escape(MARKER_PREFIX) + b"[A-Z]{3}")
IDENTIFIER = "app.korvelworkspace"
LIBRARY_DIR = "/usr/lib/x86_64-linux-gnu"
sys.path.insert(0, os.path.join(ROOT, "packaging"))
from host_libraries import GRAPHICS_FALLBACK, host_group  # noqa: E402
ENDPOINT = "https://updates.korvel.app/korvel-workspace/updates/latest.json"
ZSYNC_NAME = "Korvel_Workspace-latest-x86_64.AppImage.zsync"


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


def tree(root):
    """Every path below `root`: "link:<target>", or the mode bits and the content's digest."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = "link:" + os.readlink(path)
            elif os.path.isdir(path):
                found[rel] = "folder"
            else:
                found[rel] = (stat.S_IMODE(os.stat(path).st_mode), hashlib.sha256(read(path)).hexdigest())
    return found


def dynamic_section(path):
    """(NEEDED sonames, RPATH) of an ELF file."""
    dump = subprocess.run(["objdump", "-p", path], capture_output=True, text=True, check=True).stdout
    fields = [line.split() for line in dump.splitlines()]
    needed = [f[1] for f in fields if len(f) == 2 and f[0] == "NEEDED"]
    rpath = [f[1] for f in fields if len(f) == 2 and f[0] in ("RPATH", "RUNPATH")]
    return needed, rpath


def packages_owning(folder, names):
    """The Debian packages that install a file of `names` into `folder` or a
    folder below it (what `dpkg -S '*/<last part of folder>/NAME'` answers), read
    from dpkg's file lists at once: dpkg matches each pattern against its whole
    database in turn, which takes half a minute for a bundle's libraries."""
    wanted = set(names)
    last = "/" + os.path.basename(folder)
    packages = set()
    info = "/var/lib/dpkg/info"
    for listing in os.listdir(info):
        if not listing.endswith(".list"):
            continue
        with open(os.path.join(info, listing), encoding="utf-8", errors="replace") as f:
            for line in f:
                parent, _, name = line.rstrip("\n").rpartition("/")
                if name in wanted and parent.endswith(last):
                    packages.add(listing[:-len(".list")].split(":")[0])
                    break
    return packages


def elf_files(root):
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        yield path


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
    """packaging/appimage.sh on a copy of the built application whose marker says DEB."""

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
                          "--out", cls.out, "--without-libraries"])
        cls.appdir = os.path.join(cls.out, "Korvel_Workspace.AppDir")
        cls.package = os.path.join(cls.out, cls.NAME)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)

    def test_outputs_are_the_appdir_and_the_appimage(self):
        self.assertEqual(sorted(os.listdir(self.out)), sorted(["Korvel_Workspace.AppDir", self.NAME]))
        self.assertIn(f"AppImage: {self.package}", self.result.stdout)
        self.assertEqual(stat.S_IMODE(os.stat(self.package).st_mode), 0o755)

    def test_the_appimage_is_the_runtime_followed_by_the_appdir_image(self):
        data = read(self.package)
        runtime = read(RUNTIME)
        self.assertEqual(data[:len(runtime)], runtime)
        image = data[len(runtime):]
        self.assertEqual(image[:4], b"hsqs", "a SquashFS image")
        self.assertEqual(struct.unpack_from("<H", image, 20)[0], 6, "compressed with zstd")
        # unsquashfs reads the image at the offset the runtime reports.
        offset = run([self.package, "--appimage-offset"]).stdout.strip()
        self.assertEqual(offset, str(len(runtime)))
        extracted = os.path.join(tempfile.mkdtemp(prefix="korvel-unsquashfs-", dir=self.dir), "root")
        result = run(["unsquashfs", "-no-progress", "-o", offset, "-d", extracted, self.package])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(tree(extracted), tree(self.appdir))

    def test_an_independent_reader_sees_a_type_2_appimage(self):
        library = ctypes.CDLL(ctypes.util.find_library("appimage") or "libappimage.so.1.0")
        library.appimage_get_type.restype = ctypes.c_int
        library.appimage_get_type.argtypes = [ctypes.c_char_p, ctypes.c_bool]
        library.appimage_get_payload_offset.restype = ctypes.c_ssize_t
        library.appimage_get_payload_offset.argtypes = [ctypes.c_char_p]
        library.appimage_list_files.restype = ctypes.POINTER(ctypes.c_char_p)
        library.appimage_list_files.argtypes = [ctypes.c_char_p]
        path = self.package.encode()
        self.assertEqual(library.appimage_get_type(path, False), 2)
        self.assertEqual(library.appimage_get_payload_offset(path), os.path.getsize(RUNTIME))
        listing = library.appimage_list_files(path)
        names = set()
        for i in itertools.count():
            if not listing[i]:
                break
            names.add(listing[i].decode())
        for name in ("AppRun", f"{IDENTIFIER}.desktop", f"{IDENTIFIER}.png", ".DirIcon", "usr/bin/korvel-workspace",
                     f"usr/share/metainfo/{IDENTIFIER}.appdata.xml"):
            self.assertIn(name, names)

    def test_desktop_entry_and_metadata_pass_their_validators(self):
        entry = run(["desktop-file-validate", os.path.join(self.appdir, f"{IDENTIFIER}.desktop")])
        self.assertEqual((entry.returncode, entry.stdout + entry.stderr), (0, ""))
        metadata = run(["appstreamcli", "validate", "--no-net",
                        os.path.join(self.appdir, f"usr/share/metainfo/{IDENTIFIER}.appdata.xml")])
        issues = [line for line in metadata.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        # The one known warning: the identifier has two parts (korvelworkspace.app), and the
        # validator asks for three.
        self.assertEqual(issues, [f"W: {IDENTIFIER}:3: cid-desktopapp-is-not-rdns {IDENTIFIER}"], metadata.stdout)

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

    def test_the_updater_installs_the_appimage(self):
        target_dir = tempfile.mkdtemp(prefix="korvel-installed-", dir=self.dir)
        target = os.path.join(target_dir, "Korvel_Workspace.AppImage")
        with open(target, "wb") as f:
            f.write(b"\x7fELF" + b"previous version" * 8)
        os.chmod(target, 0o700)
        result = run([PROBE, "install", self.package, target], env=dict(os.environ, TMPDIR=target_dir))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(target), read(self.package))
        self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o700, "the installed file's mode is kept")
        self.assertEqual(sorted(os.listdir(target_dir)), ["Korvel_Workspace.AppImage"], "no scratch left")

    def test_the_startup_installation_takes_the_appimage_as_it_is(self):
        payload = os.path.join(self.dir, "payload")
        result = run([PROBE, "payload", self.package, payload])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(payload), read(self.package))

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
        ways = [
            ("direct", os.path.join(appdir, "AppRun"), {}),
            ("through a symlink", link, {}),
            ("from the runtime, which names the AppDir", os.path.join(appdir, "AppRun"), {"APPDIR": appdir}),
            ("with APPDIR naming another AppDir", os.path.join(appdir, "AppRun"), {"APPDIR": self.appdir}),
        ]
        for how, apprun, env in ways:
            for args in argument_lists:
                with self.subTest(how=how, args=args):
                    result = run([apprun, *args], cwd=elsewhere, env=dict(os.environ, **env))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stdout.split("\n", 1)
                    self.assertEqual(lines[0], elsewhere, "the working folder is kept")
                    expected = "".join(f"[{a}]\n" for a in args) if args else "[]\n"
                    self.assertEqual(lines[1], expected)


class SelfContainedAppImage(unittest.TestCase):
    """The self-contained AppImage the build made (target korvel-appimage-bundled)."""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(BUNDLED_APPIMAGE):
            raise AssertionError(f"missing {BUNDLED_APPIMAGE}: build the target korvel-appimage-bundled first")
        cls.appdir = os.path.join(os.path.dirname(BUNDLED_APPIMAGE), "Korvel_Workspace.AppDir")
        cls.dir = tempfile.mkdtemp(prefix="korvel-bundled-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_outside_readers_still_accept_it(self):
        library = ctypes.CDLL(ctypes.util.find_library("appimage") or "libappimage.so.1.0")
        library.appimage_get_type.restype = ctypes.c_int
        library.appimage_get_type.argtypes = [ctypes.c_char_p, ctypes.c_bool]
        self.assertEqual(library.appimage_get_type(BUNDLED_APPIMAGE.encode(), False), 2)
        entry = run(["desktop-file-validate", os.path.join(self.appdir, f"{IDENTIFIER}.desktop")])
        self.assertEqual((entry.returncode, entry.stdout + entry.stderr), (0, ""))
        metadata = run(["appstreamcli", "validate", "--no-net",
                        os.path.join(self.appdir, f"usr/share/metainfo/{IDENTIFIER}.appdata.xml")])
        self.assertEqual([line for line in metadata.stdout.splitlines() if line.startswith("E: ")], [])
        # The image holds the AppDir as it was made.
        listed = run(["unsquashfs", "-l", "-o", str(os.path.getsize(RUNTIME)), BUNDLED_APPIMAGE])
        self.assertEqual(listed.returncode, 0, listed.stderr)
        names = {line[len("squashfs-root/"):] for line in listed.stdout.splitlines()
                 if line.startswith("squashfs-root/")}
        self.assertEqual(names, {os.path.relpath(os.path.join(folder, name), self.appdir)
                                 for folder, dirs, files in os.walk(self.appdir) for name in dirs + files})

    def test_every_file_loads_its_libraries_from_inside_or_from_the_host_list(self):
        lib = os.path.join(self.appdir, "usr/lib")
        fallback = os.path.join(lib, "graphics-fallback")
        bundled = set(os.listdir(lib))
        checked = 0
        for path in elf_files(self.appdir):
            needed, _ = dynamic_section(path)
            # The software renderer for hosts without graphics libraries also finds its own.
            available = bundled | set(os.listdir(fallback)) if path.startswith(fallback + "/") else bundled
            outside = [name for name in needed if name not in available and host_group(name) is None]
            self.assertEqual(outside, [], os.path.relpath(path, self.appdir))
            checked += 1
        self.assertGreater(checked, 100)
        # Nothing of the host list is carried, but the dispatch libraries for a host without graphics.
        carried = [name for name in os.listdir(lib) if host_group(name)]
        self.assertEqual(carried, [])
        for name in GRAPHICS_FALLBACK:
            self.assertTrue(os.path.isfile(os.path.join(lib, "graphics-fallback", name)), name)

    def test_executables_look_inside_first(self):
        for rel, rpath in (("usr/bin/korvel-workspace", "$ORIGIN/../lib"),
                           ("usr/lib/webkit2gtk-4.1/WebKitWebProcess", "$ORIGIN/.."),
                           ("usr/lib/webkit2gtk-4.1/WebKitNetworkProcess", "$ORIGIN/..")):
            with self.subTest(rel):
                dump = subprocess.run(["objdump", "-p", os.path.join(self.appdir, rel)], capture_output=True,
                                      text=True, check=True).stdout
                self.assertRegex(dump, rf"\n  RPATH +{re.escape(rpath)}\n", "DT_RPATH, which also covers what they load")
        # No bundled library sends its own dependencies elsewhere.
        for path in elf_files(os.path.join(self.appdir, "usr/lib")):
            if ".so" in os.path.basename(path):
                self.assertEqual(dynamic_section(path)[1], [], path)

    def test_webkit_starts_its_helpers_from_inside(self):
        webkit = read(os.path.join(self.appdir, "usr/lib/libwebkit2gtk-4.1.so.0"))
        self.assertNotIn(b"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1", webkit)
        folder = b"/proc/self/fd/1023/lib////webkit2gtk-4.1"
        self.assertEqual(len(folder), len(b"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1"))
        self.assertIn(folder + b"\0", webkit)
        self.assertIn(folder + b"/injected-bundle/", webkit)
        self.assertIn("libkorvel-usr-anchor.so",
                      dynamic_section(os.path.join(self.appdir, "usr/lib/libwebkit2gtk-4.1.so.0"))[0])
        for name in ("WebKitWebProcess", "WebKitNetworkProcess", "injected-bundle/libwebkit2gtkinjectedbundle.so"):
            self.assertTrue(os.path.isfile(os.path.join(self.appdir, "usr/lib/webkit2gtk-4.1", name)), name)
        # The image loaders' cache names them through the same descriptor, never by a build path.
        cache = read(os.path.join(self.appdir, "usr/lib/gdk-pixbuf-2.0/2.10.0/loaders.cache")).decode()
        modules = re.findall(r'^"(/[^"]+\.so)"$', cache, re.MULTILINE)
        self.assertIn("/proc/self/fd/1023/lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so", modules)
        for module in modules:
            self.assertTrue(module.startswith("/proc/self/fd/1023/"), module)
            self.assertTrue(os.path.isfile(os.path.join(self.appdir, "usr", module[len("/proc/self/fd/1023/"):])))

    def test_gtk_runtime_data_is_inside(self):
        usr = os.path.join(self.appdir, "usr")
        for rel in ("lib/gio/modules/libgiognutls.so", "lib/gio/modules/giomodule.cache",
                    "lib/gtk-3.0/3.0.0/immodules.cache", "share/glib-2.0/schemas/gschemas.compiled",
                    "share/icons/Adwaita/index.theme", "share/icons/Adwaita/icon-theme.cache",
                    "share/fonts/DejaVuSans.ttf"):
            self.assertTrue(os.path.isfile(os.path.join(usr, rel)), rel)
        schemas = subprocess.run(["gsettings", "--schemadir", os.path.join(usr, "share/glib-2.0/schemas"),
                                  "list-schemas"], capture_output=True, text=True).stdout.split()
        self.assertIn("org.gtk.Settings.FileChooser", schemas)
        fonts = read(os.path.join(self.appdir, "etc/fonts/fonts.conf")).decode()
        self.assertIn('<include ignore_missing="yes">/etc/fonts/fonts.conf</include>', fonts)
        self.assertIn('<dir prefix="relative">../../usr/share/fonts</dir>', fonts)

    def test_every_debian_package_taken_has_its_licence_inside(self):
        docs = os.path.join(self.appdir, "usr/share/doc")
        names = [name for name in os.listdir(os.path.join(self.appdir, "usr/lib")) if ".so" in name]
        names.remove("libkorvel-usr-anchor.so")
        packages = packages_owning(LIBRARY_DIR, names)
        self.assertIn("libwebkit2gtk-4.1-0", packages)
        for package in packages:
            with self.subTest(package):
                self.assertTrue(os.path.isfile(os.path.join(docs, package, "copyright")))

    def test_the_runtime_needs_no_library_to_reach_apprun(self):
        # On a glibc older than the build's, the loader would stop a dynamic runtime before AppRun can say why.
        headers = subprocess.run(["objdump", "-p", RUNTIME], capture_output=True, text=True, check=True).stdout
        self.assertNotIn("INTERP", headers)
        self.assertEqual(dynamic_section(RUNTIME)[0], [])

    def test_apprun_says_which_glibc_it_needs(self):
        appdir = os.path.join(tempfile.mkdtemp(prefix="korvel-glibc-", dir=self.dir), "App.AppDir")
        shutil.copytree(self.appdir, appdir, symlinks=True, ignore=shutil.ignore_patterns("lib", "share"))
        exe = os.path.join(appdir, "usr/bin/korvel-workspace")
        with open(exe, "w") as f:
            f.write("#!/bin/sh\necho started\n")
        fake = tempfile.mkdtemp(prefix="korvel-getconf-", dir=self.dir)
        built = subprocess.run(["getconf", "GNU_LIBC_VERSION"], capture_output=True, text=True).stdout.split()[1]
        major, minor = (int(part) for part in built.split(".")[:2])
        cases = [(f"{major}.{minor - 5}", False), (f"{major - 1}.{minor + 9}", False), (f"{major}.{minor}", True),
                 (f"{major}.{minor + 4}", True), (f"{major + 1}.0", True), (f"{major}.{minor - 1}", False)]
        for found, starts in cases:
            with self.subTest(found=found):
                with open(os.path.join(fake, "getconf"), "w") as f:
                    f.write(f"#!/bin/sh\necho 'glibc {found}'\n")
                os.chmod(os.path.join(fake, "getconf"), 0o755)
                result = run([os.path.join(appdir, "AppRun")], env=dict(os.environ, PATH=f"{fake}:/usr/bin:/bin"))
                if starts:
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "started\n", ""))
                else:
                    self.assertEqual((result.returncode, result.stdout), (127, ""))
                    self.assertEqual(result.stderr, f"Korvel Workspace needs glibc {built} or newer; "
                                                    f"this system has glibc {found}.\n")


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
            ("missing runtime", ["--build-dir", BUILD_DIR, "--app", APP, "--runtime", os.path.join(work, "nope")],
             "no AppImage runtime"),
            ("runtime that is no runtime", ["--build-dir", BUILD_DIR, "--app", APP, "--runtime", no_marker],
             "is not an AppImage runtime"),
            ("update information too long", ["--build-dir", BUILD_DIR, "--app", APP, "--update-info", "z" * 1024],
             "longer than the 1023 bytes"),
            ("unknown option", ["--build-dir", BUILD_DIR, "--colour"], "unknown argument '--colour'"),
        ]
        for name, args, message in cases:
            with self.subTest(name):
                result = run([APPIMAGE_SH, "--out", out, *args])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                packages = [f for f in os.listdir(out) if f.endswith(".AppImage")] if os.path.isdir(out) else []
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
        cls.name = f"Korvel_Workspace-{APP_VERSION}-x86_64.AppImage"
        cls.result = cls.release(APP_VERSION, "--notes", cls.notes, "--base-url", cls.BASE_URL + "/")

    @classmethod
    def release(cls, version, *extra):
        return run([RELEASE_SH, "--version", version, "--key", cls.key, "--build-dir", BUILD_DIR,
                    "--out", cls.out, "--prebuilt-app", APP, "--without-libraries", *extra])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)

    def manifest(self):
        with open(os.path.join(self.out, "latest.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_upload_folder_holds_the_appimage_its_signature_the_zsync_file_and_the_manifest(self):
        self.assertEqual(sorted(os.listdir(self.out)),
                         sorted([self.name, self.name + ".minisig", self.name + ".zsync", ZSYNC_NAME, "latest.json"]))
        self.assertIn(f"Upload {self.name}, its .minisig, {self.name}.zsync and {ZSYNC_NAME}", self.result.stdout)
        self.assertIn(ENDPOINT, self.result.stdout)

    def test_update_tools_find_the_release_through_the_appimage(self):
        """The AppImage names the .zsync file under its version-less name;
        that file, and the one the application asks for beside the AppImage,
        describe this release's AppImage."""
        appimage = os.path.join(self.out, self.name)
        shown = run([appimage, "--appimage-updateinformation"])
        self.assertEqual(shown.stdout, f"zsync|{self.BASE_URL}/{ZSYNC_NAME}\n", shown.stderr)
        data = read(appimage)
        header, _, _ = read(os.path.join(self.out, ZSYNC_NAME)).partition(b"\n\n")
        fields = dict(line.split(": ", 1) for line in header.decode().splitlines())
        self.assertEqual(fields["Filename"], self.name)
        self.assertEqual(fields["URL"], f"{self.BASE_URL}/{self.name}")
        self.assertEqual(fields["Length"], str(len(data)))
        self.assertEqual(fields["SHA-1"], hashlib.sha1(data).hexdigest())
        self.assertEqual(read(os.path.join(self.out, self.name + ".zsync")), read(os.path.join(self.out, ZSYNC_NAME)))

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
        tampered = os.path.join(self.dir, "tampered.AppImage")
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
        self.assertEqual(read(target), read(os.path.join(self.out, self.name)))

    def test_warns_when_the_executable_lacks_the_signing_public_key(self):
        # The built application carries the committed key, not this throwaway one.
        if self.pubkey_base64.encode() in read(APP):
            self.skipTest("the build carries this key")
        self.assertIn("does not carry the public key", self.result.stderr)

    def test_a_second_release_replaces_the_first_in_the_upload_folder(self):
        folder = os.path.join(self.dir, "second")
        result = run([RELEASE_SH, "--version", "0.0.1", "--key", self.key, "--pubkey", self.pub,
                      "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP, "--without-libraries"])
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run([RELEASE_SH, "--version", "0.0.2", "--key", self.key, "--pubkey", self.pub,
                      "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP, "--without-libraries",
                      "--endpoint", "https://mirror.example.test/korvel-workspace/updates/latest.json"])
        self.assertEqual(result.returncode, 0, result.stderr)
        name = "Korvel_Workspace-0.0.2-x86_64.AppImage"
        self.assertEqual(sorted(os.listdir(folder)), sorted([name, name + ".minisig", name + ".zsync", ZSYNC_NAME, "latest.json"]))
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
                result = run([RELEASE_SH, "--build-dir", BUILD_DIR, "--out", folder, "--prebuilt-app", APP, *args])
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    unittest.main()
