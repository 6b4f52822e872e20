#!/usr/bin/env python3
"""Puts into an AppDir everything that the application and WebKit's processes
load, from this Debian 12 system's packages, except the libraries that must be
the host's (host_libraries.py):

  usr/lib/                    the libraries, found with the loader (ldd)
  usr/lib/webkit2gtk-4.1/     WebKit's helper processes and injected bundle
  usr/lib/graphics-fallback/  graphics libraries and Mesa's software renderer, for a host without any
  usr/lib/gio/modules/        GIO modules (TLS, settings) and their cache
  usr/lib/gdk-pixbuf-2.0/     image loaders and their cache
  usr/lib/gtk-3.0/            an input-method cache naming no modules
  usr/lib/environment.sh      what AppRun sets for all of these
  usr/share/glib-2.0/schemas  the GSettings schemas GTK reads
  usr/share/icons/            the icon theme of the menu and dialogs
  usr/share/fonts/, etc/fonts a font, and a fontconfig configuration that also takes the host's
  usr/share/doc/<package>/copyright  the licence of every Debian package taken

WebKitGTK finds its helpers in a folder compiled into it; the copy here names
/proc/self/fd/<descriptor>/lib/webkit2gtk-4.1 instead, a folder that
libkorvel-usr-anchor.so (loaded with it) keeps open in every process. The
executables look for libraries in the AppDir first (DT_RPATH), so nothing
inherits a changed LD_LIBRARY_PATH.

    bundle.py --appdir DIR --exe NAME --anchor FILE [--descriptor N]

NAME is the application's executable inside DIR/usr/bin.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_libraries import GRAPHICS_FALLBACK, host_group  # noqa: E402

SYSTEM_LIB = "/usr/lib/x86_64-linux-gnu"
WEBKIT_DIR = f"{SYSTEM_LIB}/webkit2gtk-4.1"
HELPERS = ("WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess")
INJECTED_BUNDLE = "injected-bundle/libwebkit2gtkinjectedbundle.so"
GIO_MODULES = ("libgiognutls.so", "libdconfsettings.so")
PIXBUF_LOADERS = f"{SYSTEM_LIB}/gdk-pixbuf-2.0/2.10.0/loaders"
QUERY_LOADERS = f"{SYSTEM_LIB}/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"
SCHEMAS = ("org.gtk.Settings.*.gschema.xml", "org.gnome.desktop.interface.gschema.xml",
           "org.gnome.desktop.enums.xml", "org.gnome.desktop.a11y.interface.gschema.xml")
ICON_FOLDERS = ("scalable", "scalable-up-to-32", "16x16", "24x24", "32x32", "48x48")
FONTS = ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
# Sourced by AppRun with HERE naming the AppDir.
ENVIRONMENT = """# GTK's and GLib's runtime data inside the AppDir.
export GTK_EXE_PREFIX="$HERE/usr"
export GTK_IM_MODULE_FILE="$HERE/usr/lib/gtk-3.0/3.0.0/immodules.cache"
export GIO_MODULE_DIR="$HERE/usr/lib/gio/modules"
export GDK_PIXBUF_MODULE_FILE="$HERE/usr/lib/gdk-pixbuf-2.0/2.10.0/loaders.cache"
export GSETTINGS_SCHEMA_DIR="$HERE/usr/share/glib-2.0/schemas"
export FONTCONFIG_FILE="$HERE/etc/fonts/fonts.conf"
export GST_PLUGIN_SYSTEM_PATH_1_0="$HERE/usr/lib/gstreamer-1.0"
export XDG_DATA_DIRS="$HERE/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

# Graphics: the host's libraries and drivers; on a host without any, the
# AppDir's copy with Mesa's software renderer (WebKit cannot start without an
# EGL display, and then draws without the graphics card).
has_library() {
    for dir in /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib64 /lib64 /usr/lib /lib; do
        [ -e "$dir/$1" ] && return 0
    done
    for ldconfig in /sbin/ldconfig /usr/sbin/ldconfig; do
        [ -x "$ldconfig" ] && "$ldconfig" -p 2>/dev/null | grep -q "^[[:space:]]*$1 (.*x86-64" && return 0
    done
    return 1
}
if ! has_library libEGL.so.1; then
    fallback="$HERE/usr/lib/graphics-fallback"
    export LD_LIBRARY_PATH="$fallback${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
    export __EGL_VENDOR_LIBRARY_FILENAMES="$fallback/50_mesa.json"
    export LIBGL_DRIVERS_PATH="$fallback/dri"
fi
"""
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- The host's configuration and fonts first; the AppImage's font keeps a
     system without any fonts readable. -->
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <dir prefix="xdg">fonts</dir>
  <dir prefix="relative">../../usr/share/fonts</dir>
  <cachedir prefix="xdg">fontconfig</cachedir>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
"""


def fail(message):
    sys.exit(f"bundle: {message}")


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"},
                            **kwargs)
    if result.returncode != 0:
        fail(f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def dependencies(elf_files):
    """soname -> the file the system's loader picks for it, for everything the files need."""
    found = {}
    for path in elf_files:
        for line in run(["ldd", path]).splitlines():
            match = re.match(r"\s*(\S+) => (/\S+) \(0x", line)
            if match:
                found.setdefault(match.group(1), match.group(2))
            elif "not found" in line:
                fail(f"{path} needs {line.split()[0]}, which this system lacks")
    return found


def copy(source, target, mode=None):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    os.chmod(target, mode if mode is not None else (0o755 if os.access(source, os.X_OK) else 0o644))


def copy_tree(source, target):
    shutil.copytree(source, target, symlinks=True, dirs_exist_ok=True)


def patch_helper_folder(library, folder):
    """Writes `folder` over the compiled-in helper folder, padded with slashes to its length."""
    with open(library, "r+b") as f:
        data = f.read()
        old = WEBKIT_DIR.encode()
        new = folder.encode()
        if len(new) > len(old):
            fail(f"{folder} is longer than {WEBKIT_DIR}")
        new = new.replace(b"/lib/", b"/lib/" + b"/" * (len(old) - len(new)), 1)
        count = data.count(old + b"\0") + data.count(old + b"/")
        if count == 0 or count != data.count(old):
            fail(f"{library} does not name {WEBKIT_DIR} as expected")
        f.seek(0)
        f.write(data.replace(old, new))


def packages_of(paths):
    """The Debian packages that installed `paths` (each tried as given and with /usr merged)."""
    queries = set()
    for path in paths:
        real = os.path.realpath(path)
        for candidate in (path, real):
            queries.add(candidate)
            if candidate.startswith("/usr/lib/"):
                queries.add(candidate[len("/usr"):])
    result = subprocess.run(["dpkg", "-S", *sorted(queries)], capture_output=True, text=True)
    owned, packages = set(), set()
    for line in result.stdout.splitlines():
        names, _, path = line.partition(": ")
        if path.startswith("/"):
            owned.add(path)
            packages.update(name.strip().split(":")[0] for name in names.split(","))
    for path in paths:
        real = os.path.realpath(path)
        if not {path, real, path.replace("/usr/lib/", "/lib/", 1), real.replace("/usr/lib/", "/lib/", 1)} & owned:
            fail(f"no Debian package owns {path}")
    return packages


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--appdir", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--anchor", required=True)
    parser.add_argument("--descriptor", type=int, default=1023)
    options = parser.parse_args()
    for tool in ("ldd", "patchelf", "dpkg", "gio-querymodules", "glib-compile-schemas", "gtk-update-icon-cache"):
        if not shutil.which(tool):
            fail(f"{tool} is not installed")
    for needed in (f"{WEBKIT_DIR}/WebKitWebProcess", QUERY_LOADERS, *FONTS):
        if not os.path.exists(needed):
            fail(f"{needed} is missing; scripts/install-deps.sh installs what packaging needs")

    appdir = os.path.abspath(options.appdir)
    usr = f"{appdir}/usr"
    lib = f"{usr}/lib"
    exe = f"{usr}/bin/{options.exe}"
    taken = []  # system files copied, for their licences

    def take(source, target):
        copy(source, target)
        taken.append(source)
        return target

    helpers = [take(f"{WEBKIT_DIR}/{name}", f"{lib}/webkit2gtk-4.1/{name}") for name in HELPERS]
    injected = take(f"{WEBKIT_DIR}/{INJECTED_BUNDLE}", f"{lib}/webkit2gtk-4.1/{INJECTED_BUNDLE}")
    modules = [take(f"{SYSTEM_LIB}/gio/modules/{name}", f"{lib}/gio/modules/{name}") for name in GIO_MODULES]
    loaders = [take(path, f"{lib}/gdk-pixbuf-2.0/2.10.0/loaders/{os.path.basename(path)}")
               for path in sorted(glob.glob(f"{PIXBUF_LOADERS}/*.so"))]

    # The libraries: what the system's loader picks for every file above.
    sources = [exe, *(f"{WEBKIT_DIR}/{name}" for name in HELPERS), f"{WEBKIT_DIR}/{INJECTED_BUNDLE}",
               *(f"{SYSTEM_LIB}/gio/modules/{name}" for name in GIO_MODULES),
               *sorted(glob.glob(f"{PIXBUF_LOADERS}/*.so"))]
    libraries = dependencies(sources)
    for soname, path in sorted(libraries.items()):
        if host_group(soname) is None:
            take(path, f"{lib}/{soname}")

    # For a host without graphics libraries: Mesa's software renderer and what
    # it needs beyond the libraries above; AppRun points the loader, the EGL
    # vendor lookup and Mesa there.
    fallback = f"{lib}/graphics-fallback"
    renderer = [f"{SYSTEM_LIB}/{name}" for name in GRAPHICS_FALLBACK]
    for path in renderer:
        take(path, f"{fallback}/{os.path.relpath(path, SYSTEM_LIB)}")
    for soname, path in sorted(dependencies(renderer).items()):
        if host_group(soname) != "glibc" and (soname not in libraries or host_group(soname)) \
                and not os.path.exists(f"{fallback}/{soname}"):
            take(path, f"{fallback}/{soname}")
    with open(f"{fallback}/50_mesa.json", "w") as f:
        f.write('{"file_format_version": "1.0.0", "ICD": {"library_path": "libEGL_mesa.so.0"}}\n')

    # The helper folder and the library that keeps it open.
    webkit = f"{lib}/libwebkit2gtk-4.1.so.0"
    patch_helper_folder(webkit, f"/proc/self/fd/{options.descriptor}/lib/webkit2gtk-4.1")
    copy(options.anchor, f"{lib}/libkorvel-usr-anchor.so", 0o755)
    run(["patchelf", "--add-needed", "libkorvel-usr-anchor.so", webkit])

    # Libraries are looked for in the AppDir first, by the executables' DT_RPATH,
    # which also covers what they load later; a library's own RUNPATH would
    # send its dependencies to the host.
    for path in glob.glob(f"{lib}/**/*.so*", recursive=True):
        if run(["patchelf", "--print-rpath", path]).strip():
            run(["patchelf", "--remove-rpath", path])
    run(["patchelf", "--force-rpath", "--set-rpath", "$ORIGIN/../lib", exe])
    for helper in helpers:
        run(["patchelf", "--force-rpath", "--set-rpath", "$ORIGIN/..", helper])

    # GIO modules and image loaders, with caches that name them inside the AppDir.
    run(["gio-querymodules", f"{lib}/gio/modules"])
    cache = run([QUERY_LOADERS, *loaders])
    cache = cache.replace(f"{lib}/", f"/proc/self/fd/{options.descriptor}/lib/")
    if appdir in cache:
        fail("the image loader cache names the AppDir by its build path")
    with open(f"{lib}/gdk-pixbuf-2.0/2.10.0/loaders.cache", "w") as f:
        f.write(cache)
    os.makedirs(f"{lib}/gtk-3.0/3.0.0", exist_ok=True)
    open(f"{lib}/gtk-3.0/3.0.0/immodules.cache", "w").close()

    # Settings schemas, icons, fonts.
    for pattern in SCHEMAS:
        for path in glob.glob(f"/usr/share/glib-2.0/schemas/{pattern}"):
            take(path, f"{usr}/share/glib-2.0/schemas/{os.path.basename(path)}")
    run(["glib-compile-schemas", f"{usr}/share/glib-2.0/schemas"])
    for theme, folders in (("hicolor", ()), ("Adwaita", ICON_FOLDERS)):
        take(f"/usr/share/icons/{theme}/index.theme", f"{usr}/share/icons/{theme}/index.theme")
        for folder in folders:
            copy_tree(f"/usr/share/icons/{theme}/{folder}", f"{usr}/share/icons/{theme}/{folder}")
        taken.append(f"/usr/share/icons/{theme}/index.theme")
    run(["gtk-update-icon-cache", "--force", "--quiet", f"{usr}/share/icons/Adwaita"])
    for font in FONTS:
        take(font, f"{usr}/share/fonts/{os.path.basename(font)}")
    os.makedirs(f"{appdir}/etc/fonts", exist_ok=True)
    with open(f"{appdir}/etc/fonts/fonts.conf", "w") as f:
        f.write(FONTS_CONF)
    with open(f"{lib}/environment.sh", "w") as f:
        f.write(ENVIRONMENT)

    # Licences.
    packages = sorted(packages_of(taken))
    for package in packages:
        source = f"/usr/share/doc/{package}/copyright"
        if not os.path.isfile(source):
            fail(f"the package {package} has no {source}")
        copy(source, f"{usr}/share/doc/{package}/copyright", 0o644)
    print(f"bundle: {len(libraries)} libraries from {len(packages)} Debian packages")


if __name__ == "__main__":
    main()
