#!/usr/bin/env bash
# Configures the build folder for this checkout, even when the folder was made
# by a checkout at another path (moved or copied): CMake refuses such a cache,
# so it is dropped and the folder configured afresh. The build outputs stay;
# what else the folder caches (Debian's Node.js for the page tests) is kept.
#
# Usage: scripts/configure.sh BUILD_DIR app|tests [cmake options...]
#   app    a new folder builds the application without the tests (whose tools
#          may not be installed); a folder configured with the tests keeps them
#   tests  the application and the tests
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 BUILD_DIR app|tests [cmake options...]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
build_dir=$1
what=$2
shift 2
cache=$build_dir/CMakeCache.txt

# "cached NAME": the value of NAME in the cache.
cached() {
    sed -n "s|^$1:INTERNAL=||p" "$cache"
}

if [ -f "$cache" ]; then
    source_dir=$(pwd -P)
    binary_dir=$(cd "$build_dir" && pwd -P)
    if [ "$(cached CMAKE_HOME_DIRECTORY)" != "$source_dir" ] || [ "$(cached CMAKE_CACHEFILE_DIR)" != "$binary_dir" ]; then
        echo "$build_dir was configured for $(cached CMAKE_HOME_DIRECTORY); configuring it for $source_dir"
        rm -rf "$cache" "$build_dir/CMakeFiles"
    fi
fi

case "$what" in
    app) [ -f "$cache" ] || set -- -DKORVEL_BUILD_TESTS=OFF "$@" ;;
    tests) set -- -DKORVEL_BUILD_TESTS=ON "$@" ;;
    *) usage ;;
esac
cmake -S . -B "$build_dir" -G Ninja "$@"
