#include "util/folder_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/storage_data.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;
using test::StorageData;

// Every way a folder the player picks comes in refuses a control character in its text before
// anything is created or stored, and still takes other text beyond ASCII.
TEST(ChosenFolderText, AControlCharacterIsRefusedByEveryWayIn) {
  struct Way {
    std::string name;
    bool takes_existing_folder;  // the folder is made first, as the way only takes one
    std::function<Result<Json>(const std::string&)> choose;
  };
  const std::vector<Way> ways = {
      {"install folder", false,
       [](const std::string& folder) { return call_command("set_install_dir", {{"dir", folder}}); }},
      {"game folder", true,
       [](const std::string& folder) -> Result<Json> {
         auto state = call_command("get_state");
         if (!state) return state;
         Json config = state->at("config");
         config["game_dir"] = folder;
         return call_command("save_config", {{"config", config}});
       }},
      {"backup folder", true,
       [](const std::string& folder) {
         return call_command("storage_backup", {{"folder", folder}});
       }},
  };
  const std::vector<std::string> refused = {
      "a\x07" "b\x1b", std::string("nul\0x", 5), "del\x7f", "n\xc2\x85" "el", "last-c1\xc2\x9f",
      "tab\tinside"};
  const std::string taken = "caf\xc3\xa9\xc2\xa0" "x";  // U+00A0 is the first after the C1 range

  for (const auto& way : ways) {
    for (const auto& name : refused) {
      SCOPED_TRACE(way.name + ": " + Json(name).dump());
      StorageData data;
      DataFolder::write_file(data.saves() / "SARC0001~1" / "slot.sav", "level 12");
      data.write_config("{}");
      const fs::path picked = data.temp.path() / "picked";
      const fs::path folder = picked / path_from_utf8(name);
      fs::create_directories(picked);
      if (way.takes_existing_folder) {
        // Windows takes no C0 character in a name: there the folder cannot be made at all.
        std::error_code ec;
        fs::create_directories(folder, ec);
      }
      const auto before = StorageData::tree(picked);

      const auto answer = way.choose(utf8_of(folder));
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), kFolderControlCharText);
      EXPECT_EQ(StorageData::tree(picked), before);
      EXPECT_EQ(data.config_text(), "{}");
    }
    SCOPED_TRACE(way.name);
    StorageData data;
    DataFolder::write_file(data.saves() / "SARC0001~1" / "slot.sav", "level 12");
    const fs::path folder = data.temp.path() / path_from_utf8(taken);
    if (way.takes_existing_folder) fs::create_directories(folder);
    const auto answer = way.choose(utf8_of(folder));
    EXPECT_TRUE(answer) << answer.error();
  }
}

}  // namespace
}  // namespace pm
