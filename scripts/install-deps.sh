#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages and the npm
# registry. Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
    libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev nlohmann-json3-dev zlib1g-dev
    libgtest-dev libgmock-dev
    nodejs npm
    xvfb xauth webkit2gtk-driver xdotool minisign openssl python3 python3-selenium
    clang libclang-rt-14-dev curl
    chromium
    squashfs-tools libsquashfuse-dev libfuse3-dev fuse3 libzstd-dev liblzma-dev liblz4-dev liblzo2-dev zsync libappimage-dev desktop-file-utils appstream
)

sudo_if_needed() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# A machine may bring its own node and npm; Debian's are needed only without them.
if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=()
    for pkg in "${missing[@]}"; do
        case "$pkg" in nodejs|npm) ;; *) filtered+=("$pkg") ;; esac
    done
    missing=("${filtered[@]}")
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_if_needed apt-get update -qq
    sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page dependencies, exactly as locked.
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund)
fi
