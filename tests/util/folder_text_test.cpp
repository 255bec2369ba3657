#include "util/folder_text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/storage_data.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::call_command_with;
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

// A path that the page sends with an unpaired surrogate ("\ud800": a Windows name may hold
// one, no UTF-8 text can spell it, and the JSON reader refuses the call's whole text) is
// refused with the launcher's own words by every command that takes a chosen path, before
// anything is made, stored or opened.
TEST(ChosenFolderText, AnUnpairedSurrogateIsRefusedByEveryCommandThatTakesAPath) {
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "slot.sav", "level 12");
  data.write_config("{}");
  const fs::path picked = data.temp.path() / "picked";
  fs::create_directories(picked);
  DataFolder::write_file(picked / "backup.zip", "not read");
  // The JSON text of a path below the picked folder, its last name ending in the surrogate.
  const auto unpaired = [&](const std::string& name) {
    std::string text = Json(utf8_of(picked / name)).dump();
    return text.insert(text.size() - 1, "\\ud800");
  };
  auto state = call_command("get_state");
  ASSERT_TRUE(state) << state.error();
  Json config = state->at("config");
  const std::string marker = "\"@game_dir@\"";
  config["game_dir"] = "@game_dir@";
  std::string config_text = config.dump();
  config_text.replace(config_text.find(marker), marker.size(), unpaired("game"));
  const std::string plain_zip = Json(utf8_of(picked / "backup.zip")).dump();

  const std::pair<std::string, std::string> calls[] = {
      {"set_install_dir", R"({"dir":)" + unpaired("engines") + "}"},
      {"save_config", R"({"config":)" + config_text + "}"},
      {"import_saves", R"({"path":)" + unpaired("saves.zip") + "}"},
      {"storage_set_cache_dir", R"({"folder":)" + unpaired("cache") + "}"},
      {"storage_backup", R"({"folder":)" + unpaired("backups") + "}"},
      {"storage_restore", R"({"path":)" + unpaired("backup.zip") + R"(,"folder":null})"},
      {"storage_restore", R"({"path":)" + plain_zip + R"(,"folder":)" + unpaired("b") + "}"},
      {"open_folder", R"({"which":"backups","path":)" + unpaired("backups") + "}"},
  };
  const auto picked_before = StorageData::tree(picked);
  const auto data_before = StorageData::tree(data.data_dir());
  for (const auto& [command, body] : calls) {
    SCOPED_TRACE(command + " " + body);
    const auto answer = call_command_with(command, RawPayload{body});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kFolderNotUnicodeText);
    EXPECT_EQ(StorageData::tree(picked), picked_before);
    EXPECT_EQ(StorageData::tree(data.data_dir()), data_before);
    EXPECT_EQ(data.config_text(), "{}");
    EXPECT_TRUE(data.fakes.opener.opened.empty());
  }
}

}  // namespace
}  // namespace pm
