#pragma once

#include <cstddef>
#include <span>

namespace korvel::config {

// One embedded page file: its path ("/assets/main-1a2b3c4d.js"), its bytes as a
// brotli stream, and the size they decompress to. Sorted by path.
struct EmbeddedAsset {
    const char* path;
    const unsigned char* brotli;
    std::size_t brotli_size;
    std::size_t size;
};

std::span<const EmbeddedAsset> embedded_asset_table();

// What a page adds to one directive of the content security policy: the
// sha256 hash sources of its own inline scripts ("script-src") or styles
// ("style-src"), space-separated. Sorted by page, then directive; a page
// without inline elements has no row.
struct PagePolicySources {
    const char* page;       // "/index.html"
    const char* directive;  // "script-src"
    const char* sources;    // "'sha256-…' 'sha256-…'"
};

std::span<const PagePolicySources> page_policy_sources();

}  // namespace korvel::config
