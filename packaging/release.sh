#!/usr/bin/env bash
# Makes a release of Korvel Workspace ready to upload: builds the application
# with the version and the release public key compiled in, packages it as an
# AppImage (packaging/appimage.sh), signs it with minisign, writes the release
# manifest latest.json and the AppImage's zsync control file (under the
# AppImage's name + .zsync, which the application reads to download only the
# blocks that changed, and under the version-less name that AppImage update
# tools read), and checks the result the way the application will.
#
#   packaging/release.sh --version V --key SECRET_KEY [options]
#
#   --version V          the release version, a semantic version such as 1.4.0
#   --key FILE           the minisign secret key that signs releases
#   --pubkey FILE        its public key (default: FILE.pub beside the secret key
#                        with .key replaced, else recreated with minisign -R)
#   --notes FILE         release notes shown to users (UTF-8 text)
#   --endpoint URL       the https URL the application asks for latest.json
#                        (default: the one in src/config/application.json)
#   --base-url URL       the https folder the AppImage and the .zsync file are
#                        downloaded from (default: the endpoint's folder)
#   --build-dir DIR      the build folder (default: build-release)
#   --out DIR            the folder to upload (default: BUILD_DIR/upload)
#   --prebuilt-app FILE  package this executable instead of building one; the
#                        caller answers for the version and key compiled into it
#                        (BUILD_DIR must hold korvel-release, the AppImage
#                        runtime and the icons)
#   --without-libraries  package without GTK, WebKitGTK and the rest (see
#                        appimage.sh): for tests of the release flow only
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
tab=$'\t'

fail() { echo "release: $*" >&2; exit 1; }
step() { echo "== $*"; }

version="" key="" pubkey="" notes="" endpoint="" base_url="" build_dir="" out="" prebuilt="" packaging_options=()
while [ $# -gt 0 ]; do
    case "$1" in --version|--key|--pubkey|--notes|--endpoint|--base-url|--build-dir|--out|--prebuilt-app)
        [ $# -ge 2 ] || fail "$1 needs a value" ;;
    esac
    case "$1" in
        --version) version="${2-}"; shift 2 ;;
        --key) key="${2-}"; shift 2 ;;
        --pubkey) pubkey="${2-}"; shift 2 ;;
        --notes) notes="${2-}"; shift 2 ;;
        --endpoint) endpoint="${2-}"; shift 2 ;;
        --base-url) base_url="${2-}"; shift 2 ;;
        --build-dir) build_dir="${2-}"; shift 2 ;;
        --out) out="${2-}"; shift 2 ;;
        --prebuilt-app) prebuilt="${2-}"; shift 2 ;;
        --without-libraries) packaging_options+=(--without-libraries); shift ;;
        -h|--help) sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) fail "unknown argument '$1' (see --help)" ;;
    esac
done

# Everything that can be checked before the build is checked first.
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$'
[ -n "$version" ] || fail "the version is required (VERSION=1.4.0, or --version 1.4.0)"
[[ "$version" =~ $semver ]] || fail "the version must be a semantic version such as 1.4.0, not '$version'"
[ -n "$key" ] || fail "the minisign secret key is required (KEY=path/to/release.key, or --key)"
[ -f "$key" ] || fail "no secret key file at $key"
[ -z "$notes" ] || [ -f "$notes" ] || fail "no notes file at $notes"
command -v minisign >/dev/null || fail "minisign is not installed (apt-get install minisign)"
command -v zsyncmake >/dev/null || fail "zsyncmake is not installed (apt-get install zsync)"

if [ -z "$endpoint" ]; then
    endpoint="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["plugins"]["updater"]["endpoints"][0])' \
        "$root/src/config/application.json")"
    endpoint_option=""
else
    endpoint_option="$endpoint"
fi
[[ "$endpoint" == https://?* ]] || fail "the endpoint must be an https URL, not '$endpoint'"
base_url="${base_url:-${endpoint%/*}}"
base_url="${base_url%/}"
[[ "$base_url" == https://?* ]] || fail "the base URL must be an https URL, not '$base_url'"

build_dir="${build_dir:-$root/build-release}"
out="${out:-$build_dir/upload}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvel-release.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [ -z "$pubkey" ] && [ -f "${key%.key}.pub" ] && [ "${key%.key}" != "$key" ]; then pubkey="${key%.key}.pub"; fi
if [ -z "$pubkey" ]; then
    step "Recreating the public key from $key"
    minisign -R -s "$key" -p "$work/release.pub"
    pubkey="$work/release.pub"
fi
[ -f "$pubkey" ] || fail "no public key file at $pubkey"
[ "$(wc -l < "$pubkey")" -eq 2 ] || fail "$pubkey is not a minisign public key file"
pubkey_base64="$(base64 -w0 "$pubkey")"

if [ -z "$prebuilt" ]; then
    step "Building version $version"
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_BUILD_TESTS=OFF \
        -DKORVEL_VERSION="$version" -DKORVEL_UPDATE_PUBKEY="$pubkey_base64" -DKORVEL_UPDATE_ENDPOINT="$endpoint_option"
    cmake --build "$build_dir" --target korvel-workspace korvel-release korvel-appimage-runtime korvel-usr-anchor \
        korvel_icons
    app="$build_dir/korvel-workspace"
else
    app="$prebuilt"
    [ -f "$app" ] || fail "no executable at $app"
    [ -x "$build_dir/korvel-release" ] || fail "no korvel-release in $build_dir; build it first"
    LC_ALL=C grep -qaF "$pubkey_base64" "$app" ||
        echo "release: warning: $app does not carry the public key of $key; it will refuse the next release signed with it" >&2
fi
release_tool="$build_dir/korvel-release"

# AppImage update tools read the update information of the installed AppImage
# and find the latest release's .zsync file under a name without a version.
stem="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["productName"].replace(" ", "_"))' \
    "$root/src/config/application.json")"
name="$stem-$version-x86_64.AppImage"
zsync_name="$stem-latest-x86_64.AppImage.zsync"

step "Packaging"
"$here/appimage.sh" --build-dir "$build_dir" --app "$app" --version "$version" --out "$work/appimage" \
    --update-info "zsync|$base_url/$zsync_name" "${packaging_options[@]}"
package="$work/appimage/$name"
[ -f "$package" ] || fail "packaging produced no $name"

# The upload folder keeps only this release (earlier packages and manifests go).
mkdir -p "$out"
rm -f "$out/latest.json" "$out/$stem"-*-x86_64.AppImage*
cp "$package" "$out/$name"

step "Signing $name"
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" \
    -t "timestamp:$(date +%s)${tab}file:$name${tab}version:$version"

url="$base_url/$name"
# The application asks for the control file beside the package it is offered
# (its URL + .zsync); AppImage update tools for the version-less one.
step "Writing $name.zsync and $zsync_name"
(cd "$work" && zsyncmake -u "$url" -o "$out/$name.zsync" "$out/$name" >/dev/null)
cp "$out/$name.zsync" "$out/$zsync_name"

step "Writing latest.json"
manifest_args=(manifest --version "$version"
    --platform "linux-x86_64-appimage=$url,$out/$name.minisig"
    --platform "linux-x86_64=$url,$out/$name.minisig")
[ -z "$notes" ] || manifest_args+=(--notes-file "$notes")
"$release_tool" "${manifest_args[@]}" > "$work/latest.json"
mv "$work/latest.json" "$out/latest.json"

step "Checking the release as the application will"
python3 - "$out/latest.json" "$version" "$url" > "$work/signatures" <<'PY'
import json, sys
manifest = json.load(open(sys.argv[1], encoding="utf-8"))
if manifest.get("version") != sys.argv[2]:
    sys.exit(f"release: latest.json names version {manifest.get('version')!r}, not {sys.argv[2]}")
for key in ("linux-x86_64-appimage", "linux-x86_64"):
    entry = manifest["platforms"][key]
    if entry["url"] != sys.argv[3]:
        sys.exit(f"release: latest.json points {key} at {entry['url']}, not {sys.argv[3]}")
    print(entry["signature"])
PY
while read -r signature; do
    "$release_tool" verify --pubkey "$pubkey_base64" --signature "$signature" --version "$version" "$out/$name"
done < "$work/signatures"

echo
echo "Release $version is ready in $out:"
ls -l "$out" | sed 1d
echo "Upload $name, its .minisig, $name.zsync and $zsync_name to $base_url/"
echo "and latest.json to $endpoint, where the application asks for it."
