#!/usr/bin/env bash
# Packages a built Korvel Workspace for Linux x86-64:
#   - an AppDir (AppRun, desktop entry, icons, AppStream metadata, the stripped
#     executable, its package-kind marker set to APP), with GTK, WebKitGTK and
#     everything they load from this Debian 12 system (packaging/bundle.py);
#   - the AppImage made from it: the runtime the build made, followed by the
#     AppDir as a zstd-compressed SquashFS image.
#
#   packaging/appimage.sh --build-dir DIR [--app FILE] [--version V] [--out DIR]
#                         [--runtime FILE] [--update-info TEXT]
#
#   --build-dir DIR     the build folder (its icons/, its runtime, its configured version)
#   --app FILE          the executable to package (default: DIR/korvel-workspace)
#   --version V         the version in file names and metadata (default: the one the
#                       build folder compiles in)
#   --out DIR           where the outputs go (default: DIR/appimage)
#   --runtime FILE      the AppImage runtime (default:
#                       DIR/packaging/runtime/korvel-appimage-runtime)
#   --anchor FILE       the library that keeps the AppDir open for WebKit's helpers
#                       (default: DIR/packaging/anchor/libkorvel-usr-anchor.so)
#   --update-info TEXT  the update information the AppImage carries, such as
#                       zsync|https://example.org/Korvel_Workspace-latest-x86_64.AppImage.zsync
#   --without-libraries leave GTK, WebKitGTK and the rest out: an AppImage that
#                       runs on a system that has them, quick to make for tests of
#                       the update machinery; never one to hand out
#   --compression-level N  the image's zstd level, 1 to 19 (default 8); tests that
#                       make AppImages only to run them take 1: a fifth of the
#                       time, an image about an eighth larger, the same format
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
config="$root/src/config/application.json"

fail() { echo "appimage: $*" >&2; exit 1; }

build_dir="" app="" version="" out="" runtime="" anchor="" update_info="" with_libraries=true level=8
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir="${2:?}"; shift 2 ;;
        --app) app="${2:?}"; shift 2 ;;
        --version) version="${2:?}"; shift 2 ;;
        --out) out="${2:?}"; shift 2 ;;
        --runtime) runtime="${2:?}"; shift 2 ;;
        --anchor) anchor="${2:?}"; shift 2 ;;
        --without-libraries) with_libraries=false; shift ;;
        --compression-level) level="${2:?}"; shift 2 ;;
        --update-info) update_info="${2:?}"; shift 2 ;;
        -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) fail "unknown argument '$1' (see --help)" ;;
    esac
done
[ -n "$build_dir" ] || fail "--build-dir is required (see --help)"
[ -d "$build_dir" ] || fail "no build folder at $build_dir"
build_dir="$(cd "$build_dir" && pwd)"
app="${app:-$build_dir/korvel-workspace}"
out="${out:-$build_dir/appimage}"
runtime="${runtime:-$build_dir/packaging/runtime/korvel-appimage-runtime}"
anchor="${anchor:-$build_dir/packaging/anchor/libkorvel-usr-anchor.so}"
[ -f "$app" ] || fail "no executable at $app; build the application first"
case "$level" in
    [1-9] | 1[0-9]) ;;
    *) fail "--compression-level must be a zstd level from 1 to 19, not '$level'" ;;
esac
[ "${#update_info}" -lt 1024 ] || fail "the update information is longer than the 1023 bytes the AppImage has room for"
command -v mksquashfs >/dev/null || fail "mksquashfs is not installed (apt-get install squashfs-tools)"
for size in 32x32 128x128 128x128@2x; do
    [ -f "$build_dir/icons/$size.png" ] || fail "no icon $build_dir/icons/$size.png; build the target korvel_icons first"
done
[ -f "$runtime" ] || fail "no AppImage runtime at $runtime; build the target korvel-appimage-runtime first"
! $with_libraries || [ -f "$anchor" ] || fail "no $anchor; build the target korvel-usr-anchor first"
glibc_version="$(getconf GNU_LIBC_VERSION | sed -n 's/^glibc //p')"
[ -n "$glibc_version" ] || fail "cannot tell the version of this system's glibc (getconf GNU_LIBC_VERSION)"

# Metadata from the configuration, as shell assignments.
metadata="$(python3 - "$config" <<'PY'
import json, shlex, sys
config = json.load(open(sys.argv[1], encoding="utf-8"))
for variable, key in (("product_name", "productName"), ("identifier", "identifier"), ("exec_name", "packageName"),
                      ("description", "description"), ("authors", "authors"), ("configured_version", "version")):
    print(f"{variable}={shlex.quote(config[key])}")
PY
)"
eval "$metadata"
if [ -z "$version" ] && [ -f "$build_dir/CMakeCache.txt" ]; then
    version="$(sed -n 's/^KORVEL_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")"
fi
version="${version:-$configured_version}"
file_stem="${product_name// /_}"
appimage_name="$file_stem-$version-x86_64.AppImage"
appdir="$out/$file_stem.AppDir"

# Copies templates (pairs of source and target), replacing @NAME@ placeholders,
# XML-escaped in .xml files.
fill() {
    PRODUCT_NAME="$product_name" IDENTIFIER="$identifier" EXEC="$exec_name" ICON="$identifier" \
    DESCRIPTION="$description" AUTHORS="$authors" VERSION="$version" RELEASE_DATE="$(date -u +%F)" \
    GLIBC_VERSION="$glibc_version" \
    python3 - "$@" <<'PY'
import os, re, sys
from xml.sax.saxutils import escape
for source, target in zip(sys.argv[1::2], sys.argv[2::2]):
    quote = escape if target.endswith(".xml") else (lambda v: v)
    def value(match):
        name = match.group(1)
        if name not in os.environ:
            sys.exit(f"appimage: {source} uses an unknown placeholder @{name}@")
        return quote(os.environ[name])
    text = open(source, encoding="utf-8").read()
    open(target, "w", encoding="utf-8").write(re.sub(r"@([A-Z_]+)@", value, text))
PY
}

mkdir -p "$out"
rm -rf "$appdir" "$out/$appimage_name"

# The AppDir.
mkdir -p "$appdir/usr/bin" "$appdir/usr/share/applications" "$appdir/usr/share/metainfo"
cp "$app" "$appdir/usr/bin/$exec_name"
chmod 0755 "$appdir/usr/bin/$exec_name"
python3 "$here/package_kind.py" set "$appdir/usr/bin/$exec_name" APP
strip "$appdir/usr/bin/$exec_name"
if $with_libraries; then
    python3 "$here/bundle.py" --appdir "$appdir" --exe "$exec_name" --anchor "$anchor"
fi
fill "$here/AppRun.in" "$appdir/AppRun" \
    "$here/korvel-workspace.desktop.in" "$appdir/usr/share/applications/$identifier.desktop" \
    "$here/korvel-workspace.metainfo.xml.in" "$appdir/usr/share/metainfo/$identifier.appdata.xml"
chmod 0755 "$appdir/AppRun"
cp "$appdir/usr/share/applications/$identifier.desktop" "$appdir/$identifier.desktop"
for icon in "32x32:32x32" "128x128:128x128" "256x256:128x128@2x"; do
    mkdir -p "$appdir/usr/share/icons/hicolor/${icon%%:*}/apps"
    cp "$build_dir/icons/${icon#*:}.png" "$appdir/usr/share/icons/hicolor/${icon%%:*}/apps/$identifier.png"
done
cp "$build_dir/icons/128x128@2x.png" "$appdir/$identifier.png"
ln -s "$identifier.png" "$appdir/.DirIcon"
echo "AppDir: $appdir"

# The AppImage: the runtime, its update information section filled in, then the image.
work="$(mktemp -d "${TMPDIR:-/tmp}/korvel-appimage.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$runtime" "$work/runtime"
python3 - "$work/runtime" "$update_info" <<'PY'
import struct, sys
path, text = sys.argv[1], sys.argv[2].encode()
with open(path, "r+b") as f:
    elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[8:11] != b"AI\x02":
        sys.exit(f"appimage: {path} is not an AppImage runtime")
    shoff, = struct.unpack_from("<Q", elf, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", elf, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    for name, kind, flags, addr, offset, size in headers:
        if elf[names_at + name:elf.index(b"\0", names_at + name)] == b".upd_info":
            f.seek(offset)
            f.write(text.ljust(size, b"\0"))
            break
    else:
        sys.exit(f"appimage: {path} has no .upd_info section")
PY
mksquashfs "$appdir" "$work/image" -comp zstd -Xcompression-level "$level" -noappend -root-owned -no-xattrs -mkfs-time 0 -all-time 0 \
    -quiet -no-progress >/dev/null
cat "$work/runtime" "$work/image" > "$out/$appimage_name"
chmod 0755 "$out/$appimage_name"
echo "AppImage: $out/$appimage_name"
