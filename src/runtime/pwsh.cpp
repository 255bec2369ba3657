#include "runtime/pwsh.hpp"

namespace pm {

// The search comes with the runtime components; until then none is found.
std::optional<std::filesystem::path> find_pwsh() { return std::nullopt; }

}  // namespace pm
