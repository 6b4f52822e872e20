// "meta.json" of the staging directory: the reader never throws, and a record
// it accepted is written and read back unchanged.
#include "fuzz_target.h"

#include "update_flow/staging.h"

using namespace korvel;

KORVEL_FUZZ_TARGET(meta) {
    const auto meta = update_flow::parse_meta(fuzz::as_text(data, size));
    if (!meta) return 0;
    const std::string written = update_flow::meta_text(*meta);
    const auto again = update_flow::parse_meta(written);
    KORVEL_FUZZ_CHECK(again.has_value());
    KORVEL_FUZZ_CHECK(*again == *meta);
    KORVEL_FUZZ_CHECK(update_flow::meta_text(*again) == written);
    return 0;
}
