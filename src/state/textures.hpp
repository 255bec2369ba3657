#pragma once
// The BCPack texture tables file that versions without tables of their own need: which file
// is the current one, whether a file is such a table, and the search for one in a folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::uintmax_t kBcpackTablesSize = 77'982;
inline constexpr std::size_t kTablesSearchBudget = 20'000;
inline constexpr int kTablesSearchDepth = 2;

// providers\format-tables\bcpack-tables.bin in the data folder.
Result<std::filesystem::path> default_bcpack_tables_path();

// The configured file when it exists, else the default copy when that exists, else nothing.
std::optional<std::filesystem::path> bcpack_tables_path(std::string_view configured);

// The file is 77,982 bytes and its 128 leading rows each hold non-zero words whose weighted
// sum is 65,536. Every failure is false.
bool bcpack_tables_file_ok(const std::filesystem::path& path);

// The first qualifying tables file in the folder (its files before its subfolders, links
// never entered), at most `depth` folders further down; every entry looked at takes one
// from the shared budget, and an empty budget ends the search.
std::optional<std::filesystem::path> find_file_in_tree(const std::filesystem::path& folder,
                                                       int depth, std::size_t& budget);

// What the command detect_tables does (state/textures_commands.hpp).
Result<Json> detect_tables();

}  // namespace pm
