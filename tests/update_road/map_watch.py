"""Watches the X display for top-level windows being shown.

Prints "ready" once it listens, then one line "map <window id> <override>" for
every window that is mapped as a child of the root window (every top-level
window; override is 1 for menus and tooltips, which bypass a window manager,
and 0 for application windows). Runs until it is killed."""

import ctypes
import sys

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    # Once the server has the selection, no later map can be missed.
    x11.XSync(display, 0)
    print("ready", flush=True)
    event = (ctypes.c_long * 24)()  # the size of Xlib's event union
    while True:
        x11.XNextEvent(display, event)
        mapped = MapEvent.from_buffer(event)
        if mapped.type == MAP_NOTIFY:
            print(f"map {mapped.window} {1 if mapped.override_redirect else 0}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
