#!/usr/bin/env bash
# Installs what is missing, from Debian's packages and the npm registry, then
# checks the versions the build relies on. Safe to run again.
#
#   scripts/install-deps.sh          building and running the application (make run)
#   scripts/install-deps.sh --test   that, and the tools of the tests (make test)
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=false
case "${1:-}" in
    '') ;;
    --test) with_tests=true ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# Building and running: compiler, libraries, the page build, and the AppImage
# (its runtime's static libraries, the tools that fill it and what it carries
# beyond the libraries above; make appimage and make release). One package a
# line.
BUILD_PACKAGES=(
    build-essential
    cmake
    ninja-build
    pkg-config
    libgtk-3-dev
    libwebkit2gtk-4.1-dev
    libsoup-3.0-dev
    libcurl4-openssl-dev
    libsodium-dev
    libarchive-dev
    libbrotli-dev
    nlohmann-json3-dev
    zlib1g-dev
    nodejs
    npm
    libsquashfuse-dev
    libfuse3-dev
    libzstd-dev
    liblzma-dev
    liblz4-dev
    liblzo2-dev
    squashfs-tools
    zsync
    patchelf
    libglib2.0-bin
    gtk-update-icon-cache
    glib-networking
    dconf-gsettings-backend
    librsvg2-common
    libgl1-mesa-dri
    libegl-mesa0
    libglx-mesa0
    libgles2
    adwaita-icon-theme
    gsettings-desktop-schemas
    fonts-dejavu-core
)

# Tests only (make test, make bench): unit tests, real-engine and browser tests,
# fuzzing, signing fixtures, AppImage checks by outside tools, and Debian's own
# Node.js builtins for the page tests on Debian's Node.js 18. One package a line.
TEST_PACKAGES=(
    libgtest-dev
    libgmock-dev
    xvfb
    xauth
    webkit2gtk-driver
    xdotool
    openbox
    metacity
    x11-apps
    minisign
    openssl
    python3
    python3-selenium
    clang
    libclang-rt-14-dev
    curl
    chromium
    fuse3
    libappimage-dev
    desktop-file-utils
    appstream
    node-acorn
    node-cjs-module-lexer
    node-undici
    debootstrap
)

# Oldest versions the build relies on.
MIN_CMAKE=3.25        # cmake_minimum_required
MIN_GCC=12            # C++20 as used here
MIN_WEBKIT=2.40       # script messages with replies
MIN_NODE=18           # the locked page tools (web/package-lock.json)
MIN_NPM=7             # lockfile version 3

fail() {
    echo "install-deps: $*" >&2
    exit 1
}

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_update() {
    sudo_if_needed apt-get update -qq
}

packages=("${BUILD_PACKAGES[@]}")
if $with_tests; then packages+=("${TEST_PACKAGES[@]}"); fi

missing=()
for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# A machine may bring its own node and npm; Debian's are needed only without them.
if command -v node >/dev/null && command -v npm >/dev/null; then
    kept=()
    for pkg in "${missing[@]}"; do
        case "$pkg" in nodejs | npm) ;; *) kept+=("$pkg") ;; esac
    done
    missing=("${kept[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_update
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif $with_tests && ! apt-cache policy libnode108 | grep -q 'Candidate: [0-9]'; then
    # The page tests unpack Debian's Node.js 18 with apt-get download, which needs the lists.
    apt_update
fi

# "at_least HAVE WANT": true when the dotted version HAVE is WANT or newer.
at_least() {
    [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

cmake_version=$(cmake --version | sed -n 's/^cmake version \([0-9.]*\).*/\1/p')
at_least "$cmake_version" "$MIN_CMAKE" || fail "cmake $cmake_version is older than $MIN_CMAKE"
gcc_version=$(g++ -dumpfullversion)
at_least "$gcc_version" "$MIN_GCC" || fail "g++ $gcc_version is older than $MIN_GCC (C++20)"
webkit_version=$(pkg-config --modversion webkit2gtk-4.1) || fail "webkit2gtk-4.1 is not known to pkg-config"
at_least "$webkit_version" "$MIN_WEBKIT" || fail "WebKitGTK $webkit_version is older than $MIN_WEBKIT"
node_version=$(node --version) || fail "node does not run: $(command -v node)"
node_version=${node_version#v}
at_least "$node_version" "$MIN_NODE" ||
    fail "node $node_version ($(command -v node)) is older than $MIN_NODE: put Node.js $MIN_NODE or newer first on PATH"
npm_version=$(npm --version) || fail "npm does not run: $(command -v npm)"
at_least "$npm_version" "$MIN_NPM" || fail "npm $npm_version ($(command -v npm)) is older than $MIN_NPM"

# Page dependencies, exactly as locked.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
fi
