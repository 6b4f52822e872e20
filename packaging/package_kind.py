#!/usr/bin/env python3
"""Reads or rewrites the package-kind marker inside a Korvel Workspace
executable: 27 ASCII bytes, a fixed 24-byte prefix and three letters that tell
the updater how the application was packaged (DEB, RPM, APP, ...).

    package_kind.py show FILE          prints the three letters
    package_kind.py set FILE LETTERS   rewrites them in place

The marker must occur exactly once; anything else is an error, so that a
packaging step never ships an executable whose kind it could not set.
"""

import re
import sys

PREFIX = b"KORVEL-PACKAGE-KIND-v1::"
MARKER = re.compile(re.escape(PREFIX) + b"[A-Z]{3}")
KINDS = ("DEB", "RPM", "APP", "MSI", "NSS")


def find_marker(data, path):
    found = [m.start() for m in MARKER.finditer(data)]
    if len(found) != 1:
        what = "no package-kind marker" if not found else f"{len(found)} package-kind markers"
        raise SystemExit(f"package_kind.py: {path} has {what}; is it a Korvel Workspace executable?")
    return found[0]


def main(argv):
    if len(argv) == 3 and argv[1] == "show":
        with open(argv[2], "rb") as f:
            data = f.read()
        at = find_marker(data, argv[2]) + len(PREFIX)
        print(data[at:at + 3].decode("ascii"))
        return 0
    if len(argv) == 4 and argv[1] == "set":
        path, letters = argv[2], argv[3]
        if letters not in KINDS:
            raise SystemExit(f"package_kind.py: the kind must be one of {', '.join(KINDS)}, not '{letters}'")
        with open(path, "r+b") as f:
            at = find_marker(f.read(), path) + len(PREFIX)
            f.seek(at)
            f.write(letters.encode("ascii"))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
