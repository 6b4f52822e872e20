"""The libraries that the AppImage never carries, and why.

Everything else that the application and WebKit's processes load comes from
inside the AppImage. Each group is a list of shell-style patterns matched
against a library's file name (its soname).

    host_libraries.py            prints the groups with their reasons
    host_libraries.py SONAME...  prints the group of each name, or "bundled"
"""

import fnmatch
import sys

# (group, reason, patterns). Order matters only for what is printed.
GROUPS = (
    ("glibc",
     "The C library and its dynamic loader are the one part of the system every program shares: a second "
     "copy inside the AppImage cannot be loaded beside the host's (the loader is named by path in every "
     "executable), and its locale, name-service and thread code must match the host's kernel and "
     "configuration. The AppImage is built on Debian 12 and needs glibc 2.36 or newer.",
     ("ld-linux-x86-64.so.*", "libc.so.*", "libm.so.*", "libmvec.so.*", "libpthread.so.*", "libdl.so.*",
      "librt.so.*", "libresolv.so.*", "libutil.so.*", "libanl.so.*", "libBrokenLocale.so.*", "libnss_*.so.*",
      "libthread_db.so.*", "libc_malloc_debug.so.*", "libmemusage.so", "libpcprofile.so")),
    ("graphics",
     "OpenGL, EGL, GBM and DRM reach the graphics card through drivers that belong to the host's kernel "
     "and hardware; only the host's own libraries load its drivers. When the host has none of them at all "
     "(a minimal system without graphics), the AppImage's own copy of the dispatch libraries and Mesa's "
     "software renderer is used instead, and WebKit draws without the graphics card.",
     ("libGL.so.*", "libGLX.so.*", "libGLX_*.so.*", "libGLdispatch.so.*", "libEGL.so.*", "libEGL_*.so.*",
      "libGLESv1_CM.so.*", "libGLESv2.so.*", "libOpenGL.so.*", "libglapi.so.*", "libgbm.so.*", "libdrm.so.*",
      "libdrm_*.so.*", "libvulkan.so.*", "*_dri.so", "libxshmfence.so.*")),
)

# What the AppImage keeps for a host without any graphics libraries (WebKit
# cannot start without an EGL display): the dispatch libraries that programs
# link to and Mesa's software renderer, with what they need beyond the rest of
# the AppImage.
GRAPHICS_FALLBACK = ("libGL.so.1", "libGLX.so.0", "libGLdispatch.so.0", "libEGL.so.1", "libGLESv2.so.2", "libgbm.so.1",
                     "libdrm.so.2", "libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0", "dri/swrast_dri.so")


def host_group(soname):
    """The group that keeps `soname` on the host, or None when the AppImage carries it."""
    for group, _, patterns in GROUPS:
        if any(fnmatch.fnmatchcase(soname, pattern) for pattern in patterns):
            return group
    return None


def main(argv):
    if len(argv) > 1:
        for name in argv[1:]:
            print(f"{name}\t{host_group(name) or 'bundled'}")
        return 0
    for group, reason, patterns in GROUPS:
        print(f"{group}: {' '.join(patterns)}\n  {reason}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
