#!/usr/bin/env bash
# Usage: embed_assets_test.sh PATH/TO/korvel_embed_assets
# The embedding tool takes the page build's hash list into the generated table
# and refuses a list whose values could not go into a policy header as they are.
set -euo pipefail
tool=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$scratch/dist/assets"
echo '<!doctype html><title>a</title>' > "$scratch/dist/index.html"
echo 'x' > "$scratch/dist/assets/a.js"
good="'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"

# Two hashes of one page's scripts become one row, in the order listed.
echo "{\"/index.html\": {\"script-src\": [\"$good\", \"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='\"], \"style-src\": []}}" \
    > "$scratch/good.json"
"$tool" "$scratch/dist" "$scratch/good.json" "$scratch/good.cpp" || fail "a good list was refused"
grep -qF "{\"/index.html\", \"script-src\", \"$good 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='\"}," "$scratch/good.cpp" ||
    fail "the page's row is not in the table: $(grep -A3 page_sources "$scratch/good.cpp")"
grep -q 'style-src' "$scratch/good.cpp" && fail "an empty list made a row"

# Without rows the table is still valid C++.
echo '{}' > "$scratch/none.json"
"$tool" "$scratch/dist" "$scratch/none.json" "$scratch/none.cpp" || fail "an empty list was refused"
grep -qF 'page_policy_sources() { return {}; }' "$scratch/none.cpp" || fail "no empty table without rows"

while IFS='|' read -r why list; do
    echo "$list" > "$scratch/bad.json"
    if "$tool" "$scratch/dist" "$scratch/bad.json" "$scratch/bad.cpp" 2> /dev/null; then fail "accepted $why: $list"; fi
done <<LISTS
not JSON|{"/index.html":
a page that is not there|{"/missing.html": {"script-src": ["$good"]}}
a file that is not a page|{"/assets/a.js": {"script-src": ["$good"]}}
a path out of the folder|{"/../dist/index.html": {"script-src": ["$good"]}}
a path with a quote|{"/index\\".html": {"script-src": ["$good"]}}
another directive|{"/index.html": {"connect-src": ["$good"]}}
a keyword|{"/index.html": {"script-src": ["'unsafe-inline'"]}}
a header break|{"/index.html": {"script-src": ["$good\\r\\nX-Other: 1"]}}
two sources in one string|{"/index.html": {"script-src": ["$good $good"]}}
a hash too short|{"/index.html": {"script-src": ["'sha256-qznLcsROx4GACP2dm0UCKCzCG='"]}}
not a list|{"/index.html": {"script-src": "$good"}}
LISTS
echo "ok"
