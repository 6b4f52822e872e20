"""Starting the self-contained AppImage the way a desktop launcher does, on
this machine or inside a minimal Debian 12 root, and looking at what it runs."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT_DIR, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT_DIR, "packaging"))

from frames import Screen  # noqa: E402
from host_libraries import host_group  # noqa: E402

APPIMAGE = os.environ.get("KORVEL_APPIMAGE", "")
MINIMAL_ROOT = os.environ.get("KORVEL_MINIMAL_ROOT", "")
MENU_BAR = 40


class Display:
    """A private Xvfb."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-noreset", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.screen = Screen(self.name)

    def close(self):
        self.screen.close()
        self.process.terminate()
        self.process.wait(10)


def workspace_frame(display, timeout=90.0):
    """The largest window's image once its page shows more than one colour below the menu bar."""
    def painted(frame):
        return frame.width >= 300 and len(frame.colours(0, MENU_BAR, frame.width, frame.height - MENU_BAR, 7)) > 2
    return display.screen.first_frame(painted, timeout)


def still_painted(display, seconds=3.0):
    """The page is still there seconds later (no crash of the web process, no blank window)."""
    time.sleep(seconds)
    window = display.screen.largest_window()
    frame = display.screen.frame(window) if window else None
    return frame is not None and len(frame.colours(0, MENU_BAR, frame.width, frame.height - MENU_BAR, 7)) > 2


def launcher_environment(display, home):
    """What a desktop launcher gives a program: a display, a home, a plain PATH."""
    return {"DISPLAY": display, "HOME": home, "PATH": "/usr/bin:/bin"}


class Run:
    """One run of the AppImage in its own process group."""

    def __init__(self, args, env, cwd="/", log=None):
        self.log = log or tempfile.NamedTemporaryFile(prefix="korvel-appimage-run-", suffix=".log", delete=False)
        self.process = subprocess.Popen(args, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()[-4000:]

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(20)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait(10)
        if not self.log.closed:
            self.log.close()
            os.unlink(self.log.name)


def confined_script(root, appimage, cwd, with_fuse, extra_lines=()):
    """A shell script that, in a private mount namespace, gives the minimal root
    a fresh /tmp and home, this machine's /proc, /sys and X sockets, a /dev with
    or without FUSE, and the AppImage at /opt/korvel/Korvel_Workspace.AppImage;
    runs `extra_lines` (the root is "$R"), then starts the AppImage there from
    `cwd` with nothing in its environment but the arguments ("NAME=value")."""
    lines = [
        "set -e",
        "mount --make-rprivate /",
        f"R='{root}'",
        'mount -t proc proc "$R/proc"',
        'mount --rbind /sys "$R/sys"',
        'mount -t tmpfs -o mode=1777 tmpfs "$R/tmp"',
        'mkdir -p "$R/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$R/tmp/.X11-unix"',
        'mount -t tmpfs -o mode=0700 tmpfs "$R/root"',
        'mount -t tmpfs tmpfs "$R/opt"',
        'mkdir -p "$R/opt/korvel" && touch "$R/opt/korvel/Korvel_Workspace.AppImage"',
        f"mount --bind -o ro '{appimage}' \"$R/opt/korvel/Korvel_Workspace.AppImage\"",
    ]
    if with_fuse:
        lines.append('mount --rbind /dev "$R/dev"')
    else:
        lines += [
            'mount -t tmpfs -o mode=0755 tmpfs "$R/dev"',
            'for node in null zero full random urandom tty ptmx; do touch "$R/dev/$node"; '
            'mount --bind "/dev/$node" "$R/dev/$node"; done',
            'mkdir "$R/dev/pts" "$R/dev/shm" && mount --bind /dev/pts "$R/dev/pts" && '
            'mount -t tmpfs -o mode=1777 tmpfs "$R/dev/shm"',
        ]
    lines += list(extra_lines)
    lines.append(f"exec /usr/sbin/chroot \"$R\" env -i \"$@\" sh -c 'cd \"$0\" && exec /opt/korvel/Korvel_Workspace.AppImage' '{cwd}'")
    return "\n".join(lines)


def process_tree(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, pending = [], [pid]
    while pending:
        current = pending.pop()
        found.append(current)
        pending.extend(children.get(current, []))
    return found


def mapped_libraries(pid):
    """The shared objects mapped into a process."""
    libraries = set()
    with open(f"/proc/{pid}/maps") as f:
        for line in f:
            parts = line.split(None, 5)
            if len(parts) == 6 and parts[5].startswith("/") and ".so" in os.path.basename(parts[5]):
                libraries.add(parts[5].strip().removesuffix(" (deleted)"))
    return libraries


def executable(pid):
    return os.readlink(f"/proc/{pid}/exe")


def outside_libraries(pid, appdir):
    """The libraries mapped into `pid` that are neither inside `appdir` nor the host's by the host list."""
    return sorted(path for path in mapped_libraries(pid)
                  if not path.startswith(appdir + "/") and host_group(os.path.basename(path)) is None)


def which(program):
    return shutil.which(program, path="/usr/sbin:/usr/bin:/sbin:/bin")
