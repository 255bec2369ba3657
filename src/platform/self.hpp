#pragma once
// Facts about the running launcher process itself.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pm {

// The running executable's path; nothing when the system cannot say.
std::optional<std::filesystem::path> current_executable_path();

std::uint32_t current_process_id();

}  // namespace pm
