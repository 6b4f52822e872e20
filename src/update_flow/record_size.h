// The size bound of the records the update service keeps in its folder (the
// restart watch, the failed versions, the replacement record).
#pragma once

#include <cstdint>

namespace korvel::update_flow {

// A record holds a handful of values; a larger file is not one of ours.
inline constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

}  // namespace korvel::update_flow
