#!/usr/bin/env bash
# Usage: configure_test.sh PATH/TO/configure.sh
set -euo pipefail
configure=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# "cached DIR NAME": NAME's value in DIR/build/CMakeCache.txt.
cached() {
    sed -n "s/^$2:[A-Z]*=//p" "$1/build/CMakeCache.txt"
}

# A checkout in miniature: the script, and a project with the tests switch.
mkdir -p "$scratch/first/scripts"
cp "$configure" "$scratch/first/scripts/configure.sh"
cat > "$scratch/first/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(miniature NONE)
option(KORVEL_BUILD_TESTS "Build the tests" ON)
CMAKE

"$scratch/first/scripts/configure.sh" build app > /dev/null
[ "$(cached "$scratch/first" KORVEL_BUILD_TESTS)" = OFF ] || fail "a new folder for the application has the tests on"
"$scratch/first/scripts/configure.sh" build tests > /dev/null
"$scratch/first/scripts/configure.sh" build app > /dev/null
[ "$(cached "$scratch/first" KORVEL_BUILD_TESTS)" = ON ] || fail "the application build turned off the tests of a folder that had them"

# Copied and moved checkouts, build folder included.
cp -a "$scratch/first" "$scratch/copy"
mv "$scratch/first" "$scratch/moved"
for checkout in copy moved; do
    dir=$scratch/$checkout
    ! cmake -S "$dir" -B "$dir/build" > /dev/null 2>&1 || fail "cmake itself accepts the cache of another path; the case is not shown"
    output=$("$dir/scripts/configure.sh" build app) || fail "$checkout: configure failed"
    grep -q "configured for $scratch/first; configuring it for $dir" <<< "$output" || fail "$checkout: no word about the old path"
    [ "$(cached "$dir" CMAKE_HOME_DIRECTORY)" = "$dir" ] || fail "$checkout: the cache names another source folder"
    [ "$(cached "$dir" CMAKE_CACHEFILE_DIR)" = "$dir/build" ] || fail "$checkout: the cache names another build folder"
    [ "$(cached "$dir" KORVEL_BUILD_TESTS)" = OFF ] || fail "$checkout: a fresh cache for the application has the tests on"
    output=$("$dir/scripts/configure.sh" build app)
    ! grep -q "configured for" <<< "$output" || fail "$checkout: a folder of this checkout was configured afresh"
done
echo "configure.sh: new, kept, copied and moved build folders as expected"
