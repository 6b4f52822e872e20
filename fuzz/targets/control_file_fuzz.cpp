// The control file published beside a package: the reader never throws, an
// accepted file holds exactly the records its Length and Blocksize call for
// (so what is built from it stays a small part of the package it describes),
// and checking a package against it stays within the package's bytes.
#include "fuzz_target.h"

#include "updater/control_file.h"

using namespace korvel;

KORVEL_FUZZ_TARGET(control_file) {
    const auto control = updater::parse_control_file({data, size});
    if (!control) return 0;
    const std::uint64_t blocks = (control->length + control->block_size - 1) / control->block_size;
    KORVEL_FUZZ_CHECK(control->block_count() == blocks);
    KORVEL_FUZZ_CHECK(control->strong.size() == blocks * control->hash_lengths.strong_bytes);
    KORVEL_FUZZ_CHECK(blocks * (control->hash_lengths.weak_bytes + control->hash_lengths.strong_bytes) < size);
    KORVEL_FUZZ_CHECK(control->block_size >= updater::kMinBlockSize);
    for (const std::uint32_t weak : control->weak)
        KORVEL_FUZZ_CHECK(control->hash_lengths.weak_bytes == 4 || weak >> (8 * control->hash_lengths.weak_bytes) == 0);

    // A package of the length named (when small) is checked against it
    // without reading beyond it; zeros match only where the file says so.
    if (control->length <= 64 * 1024) {
        const std::vector<std::uint8_t> zeros(control->length, 0);
        (void)updater::describes_package(*control, zeros);
        const std::vector<std::uint8_t> shorter(control->length - 1, 0);
        KORVEL_FUZZ_CHECK(!updater::describes_package(*control, shorter));
    }
    return 0;
}
