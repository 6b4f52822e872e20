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

}  // namespace korvel::config
