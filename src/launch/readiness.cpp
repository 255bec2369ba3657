/*
 * Gives the launch code two entry points into the runtime provider code, one that tests a
 * version's files and one that makes them ready.
 */
#include "launch/readiness.hpp"

#include "runtime/providers.hpp"
#include "runtime/providers_repair.hpp"

namespace pm {

bool runtime_files_incomplete(std::string_view tag, const std::filesystem::path& version_folder,
                              std::string_view vendor) {
  return version_runtime_needs_repair(tag, version_folder, vendor);
}

Result<bool> ensure_version_ready(std::string_view tag) { return ensure_runtime_ready(tag); }

}  // namespace pm
