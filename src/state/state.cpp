#include "state/state.hpp"

namespace pm {

Result<Json> respond_state() { return fail("state is not available yet"); }

}  // namespace pm
