/*
 * Binary-searches the path-sorted table, then decompresses the asset's brotli stream into a buffer
 * of exactly its recorded size.
 */
#include "config/embedded_assets.h"

#include "config/embedded_asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace korvel::config {

std::optional<std::string> find_asset(std::string_view path) {
    const auto table = embedded_asset_table();
    const auto it = std::lower_bound(table.begin(), table.end(), path,
                                     [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path) return std::nullopt;

    std::string bytes(it->size, '\0');
    std::size_t size = bytes.size();
    // Any decoder result other than success, or output shorter than the recorded size, gives
    // nothing rather than a partial file.
    if (BrotliDecoderDecompress(it->brotli_size, it->brotli, &size, reinterpret_cast<uint8_t*>(bytes.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        size != it->size) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace korvel::config
