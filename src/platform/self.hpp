#pragma once
// Facts about the running launcher process itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pm {

// The running executable's path; nothing when the system cannot say.
std::optional<std::filesystem::path> current_executable_path();

std::uint32_t current_process_id();

// The program's arguments after its own name, as UTF-8 text. On Windows they are read from
// the system's UTF-16 command line (argv holds them in the ANSI code page, which cannot spell
// every character: such a character would arrive as another one); elsewhere they are argv.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace pm
