#pragma once
// Marks a version tag as being installed or removed, so that a second install or removal of
// the same version while one runs is refused instead of racing it, and the clean-up leaves the
// version's folder and temporary names alone meanwhile.
#include <optional>
#include <string>
#include <string_view>

namespace pm {

class VersionBusy {
 public:
  VersionBusy(VersionBusy&& other) noexcept : tag_(std::move(other.tag_)) { other.tag_.clear(); }
  VersionBusy& operator=(VersionBusy&&) = delete;
  VersionBusy(const VersionBusy&) = delete;
  ~VersionBusy();

  // Nothing when the tag is busy already.
  static std::optional<VersionBusy> take(const std::string& tag);
  // Whether an operation holds the tag now; the clean-up leaves what belongs to it alone.
  static bool held(std::string_view tag);

 private:
  explicit VersionBusy(std::string tag) : tag_(std::move(tag)) {}
  std::string tag_;
};

// The refusal of an operation on a version that another operation holds.
inline constexpr const char* kVersionBusyText =
    "this version is being installed or removed: wait for it to finish";

}  // namespace pm
