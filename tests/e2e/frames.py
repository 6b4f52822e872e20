"""Frames of the largest top-level window on the X display, read straight
from the X server (libX11 through ctypes), fast enough to see the first frames
a program draws."""

import ctypes
import ctypes.util
import os
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))

Window = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    # The leading members, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                            ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
_x11.XGetImage.restype = ctypes.POINTER(XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler(_ERROR_HANDLER)  # windows may vanish while they are looked at

_ALL_PLANES = ctypes.c_ulong(-1).value
_Z_PIXMAP = 2
_IS_VIEWABLE = 2


class Frame:
    """One image of a window: width x height pixels as (r, g, b)."""

    def __init__(self, width, height, data, stride):
        self.width, self.height, self._data, self._stride = width, height, data, stride

    def pixel(self, x, y):
        at = y * self._stride + 4 * x
        return self._data[at + 2], self._data[at + 1], self._data[at]

    def colours(self, x0, y0, x1, y1, step=2):
        return {self.pixel(x, y) for y in range(y0, y1, step) for x in range(x0, x1, step)}


class Screen:
    def __init__(self, display=None):
        self._display = _x11.XOpenDisplay((display or os.environ["DISPLAY"]).encode())
        if not self._display:
            raise RuntimeError("cannot open the X display")

    def close(self):
        _x11.XCloseDisplay(self._display)

    def largest_window(self):
        """The largest viewable top-level window at least 300 pixels wide, or None."""
        root, parent = Window(), Window()
        children = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self._display, _x11.XDefaultRootWindow(self._display), ctypes.byref(root),
                               ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return None
        best, best_area = None, 0
        for i in range(count.value):
            attributes = XWindowAttributes()
            if not _x11.XGetWindowAttributes(self._display, children[i], ctypes.byref(attributes)):
                continue
            area = attributes.width * attributes.height
            if attributes.map_state == _IS_VIEWABLE and attributes.width >= 300 and area > best_area:
                best, best_area = children[i], area
        if children:
            _x11.XFree(children)
        return best

    def frame(self, window):
        """The window's current image (32-bit pixels, as Xvfb's 24-bit depth gives), or None."""
        attributes = XWindowAttributes()
        if not _x11.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
            return None
        image = _x11.XGetImage(self._display, window, 0, 0, attributes.width, attributes.height, _ALL_PLANES,
                               _Z_PIXMAP)
        if not image:
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                raise RuntimeError(f"expected 32-bit pixels, got {img.bits_per_pixel}")
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            return Frame(img.width, img.height, data, img.bytes_per_line)
        finally:
            # XDestroyImage is a macro: free the pixels, then the image.
            _x11.XFree(image.contents.data)
            _x11.XFree(image)

    def first_frame(self, differs, timeout=60.0):
        """Polls the largest window until `differs(frame)` holds and returns that frame."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            window = self.largest_window()
            frame = self.frame(window) if window else None
            if frame is not None and differs(frame):
                return frame
            time.sleep(0.003)
        raise AssertionError("no window drew anything")
