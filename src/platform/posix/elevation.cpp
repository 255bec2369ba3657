/*
 * Answers elevation and signature checks with fixed refusals: nothing is started, and no file
 * counts as signed.
 */
#include "platform/posix/posix_platform.hpp"

namespace pm::posix {

Result<int> NoElevation::run_elevated(const std::filesystem::path&, const std::string&) {
  return fail(std::string(kElevationDidNotStart));
}

bool NoSignatureCheck::signed_by_microsoft(const std::filesystem::path&,
                                           std::chrono::milliseconds) {
  return false;
}

}  // namespace pm::posix
