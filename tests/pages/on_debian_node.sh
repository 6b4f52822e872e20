#!/bin/sh
# Builds the pages and runs their tests with Debian 12's own Node.js (what a
# fresh machine gets from `apt-get install nodejs`) as the only node on PATH,
# whatever node this machine carries otherwise. The Debian packages are
# unpacked, not installed, into CACHE_DIR/<version> once and reused.
#
# Usage: on_debian_node.sh CACHE_DIR WEB_DIR
set -eu
cache=$1
web=$2

fail() {
    echo "$*" >&2
    exit 1
}

# libnode108 exists only as Debian's build of Node.js 18, so its candidate
# names the version even where another node package is installed.
version=$(apt-cache policy libnode108 | sed -n 's/^ *Candidate: //p')
case "$version" in
    '' | '(none)') fail "Debian's Node.js (libnode108) is not in the apt lists: run 'apt-get update' or scripts/install-deps.sh --test" ;;
esac
# Debian's libnode loads some of its builtins from these packages' files.
for builtin in acorn cjs-module-lexer undici; do
    [ -d "/usr/share/nodejs/$builtin" ] ||
        fail "/usr/share/nodejs/$builtin is missing: install node-$builtin (scripts/install-deps.sh --test)"
done

root=$cache/$version
if [ ! -x "$root/usr/bin/node" ]; then
    rm -rf "$root.partial"
    mkdir -p "$root.partial"
    (cd "$root.partial" && apt-get download -q "nodejs=$version" "libnode108=$version") ||
        fail "apt-get download of nodejs and libnode108 $version failed"
    for deb in "$root.partial"/*.deb; do
        dpkg -x "$deb" "$root.partial"
        rm "$deb"
    done
    mv "$root.partial" "$root"
fi
libnode=$(find "$root/usr/lib" -name 'libnode.so.*' | head -n 1)

debian_node() {
    env PATH="$root/usr/bin" LD_LIBRARY_PATH="$(dirname "$libnode")" "$@"
}

case "$(debian_node node --version)" in
    v18.*) ;;
    *) fail "expected Node.js 18 from $root, got $(debian_node node --version)" ;;
esac
echo "Node.js $(debian_node node --version) from Debian's package $version"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$web"
debian_node node build.mjs --outdir "$scratch/dist"
debian_node node node_modules/vitest/vitest.mjs run
# The browser tests run in their own test; loading their driver here is enough
# to catch a version that refuses this Node.js.
debian_node node --input-type=module -e 'await import("playwright-core")'
