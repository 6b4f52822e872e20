#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/seed-*).

The seeds mirror the fixtures of the tests: manifests, settings files, meta
records, geometry files, minisign keys and signatures, versions, base64 texts
and packages. Run it again after changing it; the seeds are committed.
Usage: make_seeds.py KEY.pub SIG SIG.legacy SIGNED_FILE (made with minisign);
make_seeds.py --control-files writes only the control-file and byte-range seeds.
"""
import base64
import gzip
import io
import json
import os
import random
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"\x1e"


def write(target, name, content):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(content, str):
        content = content.encode("utf-8")
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(content)


def tar_gz(entries):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data, mode in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = mode
            info.mtime = 1700000000
            tar.addfile(info, io.BytesIO(data))
    return gzip.compress(raw.getvalue(), mtime=0)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", compression=method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            z.writestr(info, data, compress_type=method)
    return raw.getvalue()


def main():
    pub, sig, legacy_sig, signed = (open(p, "rb").read() for p in sys.argv[1:5])
    entry = {"url": "https://dl.example/p.AppImage", "signature": "U0lH"}

    manifests = {
        "dynamic": {"version": "v1.4.0", "notes": "Fixes", "pub_date": "2025-03-01T12:00:00Z",
                    "url": "https://dl.example/korvel/1.4.0/Korvel.AppImage", "signature": "U0lH"},
        "static": {"name": "2.0.0", "notes": None, "pub_date": "2025-03-01T13:00:00.5+01:00",
                   "platforms": {"linux-x86_64-appimage": entry, "linux-x86_64": entry,
                                 "windows-x86_64": {"url": "https://dl.example/p.msi", "signature": "U0lH"}}},
        "prerelease": {"version": "1.0.0-rc.1+build.7", "platforms": {"linux-aarch64": entry}},
        "templated-url": {"version": "1.0.0", "url": "HTTPS://Dl.Example:443/a/../{{target}}/x?kind={{bundle_type}}",
                          "signature": "U0lH"},
    }
    for name, value in manifests.items():
        write("manifest", name + ".json", json.dumps(value, indent=2))
    write("manifest", "duplicate.json", '{"version": "2.0.0", "name": "2.0.0", "url": "https://a/", "signature": "S"}')
    write("manifest", "settings.json", json.dumps({
        "endpoints": ["https://updates.example/korvel-workspace/updates/latest.json"],
        "pubkey": base64.b64encode(pub).decode(), "allow-downgrades": True,
        "dangerousAcceptInvalidCerts": False, "windows": {"installMode": "passive"}}))
    write("manifest", "date.txt", "2024-02-29T23:59:60.123456789-12:30")
    write("manifest", "url.txt", "https://user:pw@[::1]:8443/p%7Ba%7D/./b?q={{current_version}}#frag")

    settings = [
        "{}", '{"automatic": true, "extra": [1, {"x": null}]}',
        '{"strictness": "strict", "endpoints": ["https://a/x", "https://b/y"]}',
        '{"strictness": null, "endpoints": null}', '{"endpoints": []}', "[]", "[true]",
        '[false, "s", ["https://e/"]]', '{"endpoints": "https://a/x"}', '{"endpoints": ["https://a/x", 3]}',
        '{"endpoints": [], "endpoints": []}', '[true, null, null, 1]',
    ]
    for i, text in enumerate(settings):
        write("stored_settings", "%02d.json" % i, text)

    metas = [
        '{\n  "version": "0.3.0",\n  "notes": "Better things",\n  "signature": "%s"\n}'
        % base64.b64encode(sig).decode(),
        '{"version": "0.3.0", "notes": "", "signature": "U0lH", "extra": {"a": [1]}}',
        '["0.3.0", "notes \\u00e9\\ud83d\\ude00", "U0lH"]',
        '{"version": "0.3.0", "version": "0.3.1", "notes": "", "signature": "S"}',
        '{"version": "0.3.0", "notes": null, "signature": "S"}',
    ]
    for i, text in enumerate(metas):
        write("meta", "%02d.json" % i, text)

    record = {"width": 1280, "height": 800, "x": 320, "y": 140, "prev_x": 300, "prev_y": 120,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    write("geometry", "main.json", json.dumps({"main": record}, indent=2))
    extreme = dict(record, x=-2147483648, y=2147483647, width=4294967295, height=4294967295, maximized=True)
    write("geometry", "extreme.json", json.dumps({"main": extreme, "about": record}))
    write("geometry", "float.json", json.dumps({"main": dict(record, y=10.0)}))
    write("geometry", "missing.json", json.dumps({"main": {k: v for k, v in record.items() if k != "prev_y"}}))
    write("geometry", "with-monitors.bin",
          json.dumps({"main": record}).encode() + bytes(range(256))[:72])

    write("minisign", "prehashed", SEP.join([pub, sig, signed, b"0.3.0"]))
    write("minisign", "legacy", SEP.join([pub, legacy_sig, signed, b"v0.3.0"]))
    write("minisign", "crlf", SEP.join([pub.replace(b"\n", b"\r\n"), sig.replace(b"\n", b"\r\n"), signed, b"0.3.1"]))

    for i, text in enumerate(["0.2.0", "v1.0.0+build.7\x1e1.0.0", "1.0.0-rc.1\x1e1.0.0-rc.1.beta",
                              "1.2.3-beta.1\x1e1.2.3", " 0.10.0 \x1e0.9.9", "vv2.0.0\x1e18446744073709551616.0",
                              "1.02.0\x1e1.2", "1.0.0-alpha.01\x1e1.0.0--x-.y"]):
        write("version", "%02d.txt" % i, text)

    for i, text in enumerate([base64.b64encode(pub).decode(), "", "QQ==", "QR==", "QUI=", "QUJD", "Q===",
                              "QU=I", base64.b64encode(b"\xff\xfe").decode()]):
        write("base64", "%02d.txt" % i, text)

    elf = b"\x7fELF\x02\x01\x01" + b"\x00" * 57
    write("payload", "plain-elf", elf)
    write("payload", "tar-gz", tar_gz([("README", b"read me\n", 0o644), ("dir/App.AppImage", elf, 0o4755)]))
    write("payload", "tar-gz-lowercase", tar_gz([("app.appimage", elf, 0o755), (".AppImage", elf, 0o755)]))
    write("payload", "zip-exe", zip_bytes([("setup.exe", b"MZ" + b"\x00" * 30)]))
    write("payload", "zip-appimage", zip_bytes([("dir/", b""), ("Korvel.AppImage", elf)]))
    write("payload", "zip-stored", zip_bytes([("a.msi", b"\xd0\xcf\x11\xe0" + b"\x00" * 20)], zipfile.ZIP_STORED))
    write_hostile()


def write_hostile():
    """Inputs that once got through: a NUL byte and more after the value, and
    nesting far beyond what the reader allows (the manifest's ignored member
    that overflowed the stack of whoever copied it went 250000 deep)."""
    deep = "[" * 1000 + "]" * 1000
    manifest = {"version": "2.0.0", "url": "https://dl.example/p", "signature": "U0lH"}
    write("manifest", "hostile-nul-trailing.json", json.dumps(manifest) + '\0{"version": "9.0.0"}')
    write("manifest", "hostile-deep-member.json", json.dumps(manifest)[:-1] + ', "x": ' + deep + "}")
    write("manifest", "hostile-open-brackets.json", "[" * 65536)
    write("stored_settings", "hostile-nul-trailing.json", '{"endpoints": ["https://a/"]}\0x')
    write("stored_settings", "hostile-deep-member.json", '{"automatic": true, "extra": ' + deep + "}")
    meta = '{"version": "0.3.0", "notes": "", "signature": "U0lH"'
    write("meta", "hostile-nul-trailing.json", meta + '}\0{"version": "9.0.0"}')
    write("meta", "hostile-deep-member.json", meta + ', "extra": ' + deep + "}")
    record = {"width": 1280, "height": 800, "x": 320, "y": 140, "prev_x": 300, "prev_y": 120,
              "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    write("geometry", "hostile-nul-trailing.json", json.dumps({"main": record}) + "\0garbage")
    write("geometry", "hostile-deep-window.json", '{"main": ' + json.dumps(record)[:-1] + ', "x2": ' + deep + "}}")
    write_hostile_payloads()


def write_hostile_payloads():
    """Archives as a mistaken release signed with the real key could carry
    them: an empty or non-executable AppImage entry, and modes that would open
    the application file to other users or make it unrunnable."""
    elf = b"\x7fELF\x02\x01\x01" + b"\x00" * 57
    write("payload", "hostile-empty-entry", tar_gz([("App.AppImage", b"", 0o755)]))
    write("payload", "hostile-script-entry", tar_gz([("App.AppImage", b"#!/bin/sh\nexit 0\n", 0o755)]))
    write("payload", "hostile-short-elf-entry", tar_gz([("App.AppImage", b"\x7fEL", 0o755)]))
    write("payload", "hostile-world-writable", tar_gz([("App.AppImage", elf, 0o777)]))
    write("payload", "hostile-no-permissions", tar_gz([("App.AppImage", elf, 0o000)]))
    write("payload", "hostile-zip-empty-entry", zip_bytes([("Korvel.AppImage", b"")], zipfile.ZIP_STORED))


def control_file(data):
    """The control file zsyncmake writes for `data`."""
    folder = os.path.join(HERE, "corpus", ".zsyncmake")
    os.makedirs(folder, exist_ok=True)
    package = os.path.join(folder, "p.AppImage")
    with open(package, "wb") as f:
        f.write(data)
    subprocess.run(["zsyncmake", "-u", "p.AppImage", "-o", package + ".zsync", package], check=True,
                   capture_output=True)
    with open(package + ".zsync", "rb") as f:
        text = f.read()
    subprocess.run(["rm", "-rf", folder], check=True)
    # The modification time would change the seed at every run.
    return b"".join(line for line in text.splitlines(keepends=True) if not line.startswith(b"MTime: "))


def write_control_files():
    """Control files as zsyncmake writes them, and ones the reader must refuse
    without building anything large from them. Needs zsyncmake (package zsync)."""
    rng = random.Random(24)
    one = bytes(rng.getrandbits(8) for _ in range(5000))
    write("control_file", "small", control_file(one))
    write("control_file", "zeros", control_file(bytes(3 * 2048)))
    write("control_file", "one-byte", control_file(b"x"))
    header, _, records = control_file(one).partition(b"\n\n")
    write("control_file", "hostile-huge-length", header.replace(b"Length: 5000", b"Length: 536870912") + b"\n\n" + records)
    write("control_file", "hostile-tiny-blocks", header.replace(b"Blocksize: 2048", b"Blocksize: 1") + b"\n\n" + records)
    write("control_file", "hostile-extra-record", header + b"\n\n" + records + records[:5])
    write("control_file", "hostile-hash-lengths", header.replace(b"Hash-Lengths: 2,2,3", b"Hash-Lengths: 2,9,99") + b"\n\n" + records)
    body = (b"\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-3/100\r\n\r\nabcd"
            b"\r\n--B\r\nContent-Range: bytes 50-55/100\r\n\r\n\r\n--B\r\n\r\n--B--\r\n")
    write("multipart_ranges", "two-parts", b"\x07" + body)
    write("multipart_ranges", "hostile-long-part", b"\x03--B\r\nContent-Range: bytes 0-999999999/1000000000\r\n\r\nab")
    write("multipart_ranges", "hostile-no-range", b"\x00--B\r\n\r\nabcd\r\n--B--\r\n")


if __name__ == "__main__":
    if sys.argv[1:] == ["--control-files"]:
        write_control_files()
    else:
        main()
        write_control_files()
