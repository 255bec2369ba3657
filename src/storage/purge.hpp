#pragma once
// Deleting every shader and pipeline cache of the launcher at once, and on request the
// graphics drivers' shader caches too.
#include <cstdint>

#include "util/result.hpp"

namespace pm {

// The body of `storage_purge`: the busy guard, then, holding `caches_deleting`, a stop of a
// background preparation, the three cache places, the two old default cache folders, with
// `driver` the driver caches (emptied, kept), and last prepared.json. Answers the bytes freed,
// or the last error met while deleting (what was deleted stays deleted).
Result<std::uint64_t> storage_purge_blocking(bool driver);

}  // namespace pm
