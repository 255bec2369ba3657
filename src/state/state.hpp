#pragma once
// The State snapshot the page asks for on start and after most changes.
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// Builds the whole State and answers it as JSON, in the field order the page reads.
Result<Json> respond_state();

}  // namespace pm
