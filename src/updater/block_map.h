// Finds the blocks of a package that the installed application file already
// holds, at any offset: the control file's weak checksums found by rolling
// over the file, each confirmed by its strong checksum (and, where the control
// file asks for two matches in a row, by the next block's too).
#pragma once

#include "result/result.h"
#include "updater/control_file.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace korvel::updater {

// For each block of the package, where the installed file holds it.
struct BlockMap {
    static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
    std::vector<std::uint64_t> source;  // per block: an offset in the installed file, or kAbsent

    std::size_t found() const;
};

// Reads `installed` once, in pieces (never whole). Strong checksums that do
// not confirm a weak match are bounded: after about four times the file's
// bytes hashed in vain the scan ends with what it found, so that no control
// file makes it slow. Fails (Reachability) when the file cannot be read.
Result<BlockMap> map_blocks(const ControlFile& control, const std::filesystem::path& installed);

// Copies the blocks `map` found from `installed` into their places in
// `package` (control.length bytes). Fails (Reachability) when the file cannot
// be read or has become shorter.
Status copy_found_blocks(const ControlFile& control, const BlockMap& map, const std::filesystem::path& installed,
                         std::span<std::uint8_t> package);

}  // namespace korvel::updater
