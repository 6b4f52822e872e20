#!/usr/bin/env bash
# Makes a minimal Debian 12 root (debootstrap, variant minbase, plus fuse3)
# at ROOT, once: a finished root carries ROOT/.complete and is left as it is.
# The mirror is the first of this machine's apt sources.
#
#   make_root.sh ROOT
set -euo pipefail
root="${1:?usage: make_root.sh ROOT}"
[ -e "$root/.complete" ] && exit 0
command -v debootstrap >/dev/null || { echo "make_root: debootstrap is not installed" >&2; exit 1; }
mirror="$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
mirror="${mirror:-http://deb.debian.org/debian}"
partial="$root.partial"
rm -rf "$partial"
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase --include=fuse3 bookworm "$partial" "$mirror" > "$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; exit 1; }
rm -rf "$partial/var/cache/apt/archives/"*.deb "$root"
mkdir -p "$partial/etc/pki"
touch "$partial/.complete"
mv "$partial" "$root"
