#!/usr/bin/env bash
# Packages a built Korvel Workspace for Linux x86-64:
#   - an AppDir (AppRun, desktop entry, icons, AppStream metadata, the stripped
#     executable);
#   - the AppImage made from it, where an AppImage tool (appimagetool) is installed;
#   - without one, a gzip tar whose only entry is the executable under the
#     AppImage's file name, a package the updater installs the same way.
# The executable's package-kind marker is set to APP in every output.
#
#   packaging/appimage.sh --build-dir DIR [--app FILE] [--version V] [--out DIR]
#
#   --build-dir DIR  the build folder (its icons/, its configured version)
#   --app FILE       the executable to package (default: DIR/korvel-workspace)
#   --version V      the version in file names and metadata (default: the one the
#                    build folder compiles in)
#   --out DIR        where the outputs go (default: DIR/appimage)
#
# APPIMAGETOOL names the AppImage tool (default: appimagetool on the PATH); set
# to the empty text, it makes the script work as if none were installed.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
config="$root/src/config/application.json"

fail() { echo "appimage: $*" >&2; exit 1; }

build_dir="" app="" version="" out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir="${2:?}"; shift 2 ;;
        --app) app="${2:?}"; shift 2 ;;
        --version) version="${2:?}"; shift 2 ;;
        --out) out="${2:?}"; shift 2 ;;
        -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) fail "unknown argument '$1' (see --help)" ;;
    esac
done
[ -n "$build_dir" ] || fail "--build-dir is required (see --help)"
[ -d "$build_dir" ] || fail "no build folder at $build_dir"
build_dir="$(cd "$build_dir" && pwd)"
app="${app:-$build_dir/korvel-workspace}"
out="${out:-$build_dir/appimage}"
[ -f "$app" ] || fail "no executable at $app; build the application first"
for size in 32x32 128x128 128x128@2x; do
    [ -f "$build_dir/icons/$size.png" ] || fail "no icon $build_dir/icons/$size.png; build the target korvel_icons first"
done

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
    DESCRIPTION="$description" AUTHORS="$authors" VERSION="$version" \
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
rm -rf "$appdir" "$out/$appimage_name" "$out/$appimage_name.tar.gz"

# The AppDir.
mkdir -p "$appdir/usr/bin" "$appdir/usr/share/applications" "$appdir/usr/share/metainfo"
cp "$app" "$appdir/usr/bin/$exec_name"
chmod 0755 "$appdir/usr/bin/$exec_name"
python3 "$here/package_kind.py" set "$appdir/usr/bin/$exec_name" APP
strip "$appdir/usr/bin/$exec_name"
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

tool="${APPIMAGETOOL-$(command -v appimagetool || true)}"
if [ -n "$tool" ]; then
    ARCH=x86_64 "$tool" "$appdir" "$out/$appimage_name"
    echo "AppImage: $out/$appimage_name"
else
    # The package the updater installs: the executable, named like the AppImage.
    tar -C "$appdir/usr/bin" --owner=0 --group=0 --numeric-owner \
        --transform="s|^$exec_name\$|$appimage_name|" -cf - "$exec_name" | gzip -9n > "$out/$appimage_name.tar.gz"
    echo "No AppImage tool is installed (appimagetool, or APPIMAGETOOL naming one): the AppImage itself was not built."
    echo "Update package: $out/$appimage_name.tar.gz (its only entry is the executable, named $appimage_name)"
fi
