#pragma once
// The community mods downloaded by earlier launchers into the web mods folder (mods\webmods in
// the data folder, one folder per mod named by its id). The catalog they came from is retired:
// what stays is listing, opening and removing them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct WebModInstalled {
  std::string id;
  std::string tag;  // TAG.txt, trimmed; shown as it is
  std::string folder;
};

// 1 to 80 ASCII letters, digits, "_" and "-".
bool is_webmod_id(std::string_view id);

// The mod's folder, a real folder below the web mods folder. Errors: "invalid mod",
// "not downloaded".
Result<std::filesystem::path> webmod_folder(const std::filesystem::path& mods, std::string_view id);

// Every folder of the web mods folder with a valid id and a UTF-8 TAG.txt, in listing order.
std::vector<WebModInstalled> list_webmod_tags(const std::filesystem::path& mods);

Json serialize_webmod_entry(const WebModInstalled& mod);

}  // namespace pm
