/*
 * Checks the short print that stands for a set of launch settings: when it has to change and when
 * it has to stay. The fixture installs a version with a script and lists one graphics adapter, and
 * print() gives the print for a Config. Settings, environment and adapter drivers are joined into
 * one text, which is hashed and cut to 12 digits behind the name of the set.
 */
#include "launch/fingerprint.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/data_folder.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

const std::string kScript =
    "PELLMAR_LAUNCHER_SWITCHES PELLMAR_F10_START $k -eq 'ULTRAWIDE' "
    "$k -eq 'VEHICLE_AUTO_CENTER'";

struct FingerprintTest : ::testing::Test {
  // This has to stand before version, whose initialiser uses it, because members are built in the
  // order of their declaration.
  test::DataFolder data;
  fs::path version = data.install_version("v2.4.0", kScript);
  Config config;

  FingerprintTest() {
    config.texture_room = 80;
    // The last number packs the driver version into four 16-bit parts: 0x001F, 0x0000, 0x0A0B and
    // 0x0C0D read as 31.0.2571.3085.
    data.fakes.gpus.list = {
        {"AMD Radeon RX 7800 XT", 0x1002, 0x747E, 16ull << 30, 0, false, 0x001F00000A0B0C0Dull}};
  }
  std::string print(const Config& c, std::string_view set = "normal") {
    return launch_settings_fingerprint(c, version, set).fingerprint;
  }
};

TEST_F(FingerprintTest, SettingsTextAndForm) {
  config.f10 = {{"vignette", "off"}, {"vsync", "on"}};
  config.ultrawide = "on";
  const auto out = launch_settings_fingerprint(config, version, "normal");
  // The environment is the one a start would get, the ultrawide item and all.
  const EnvList expected_env = {{"PELLMAR_LAUNCHER_SWITCHES", ";ULTRAWIDE=on"},
                                {"PELLMAR_NO_AUTO_DEPS", "1"},
                                {"PELLMAR_TEXTURE_ROOM_PERCENT", "80"},
                                {"PELLMAR_F10_START", "vsync=on;vignette=off"}};
  EXPECT_EQ(out.env, expected_env);
  // The hashed text is not the returned environment as it stands. Its entries are ordered by name,
  // and vsync and the ultrawide switch are left out, though the emptied switches variable keeps
  // its place.
  const std::string expected_text =
      "false|||false|80|0|0|0|env:"
      "PELLMAR_F10_START=vignette=off\x1f"
      "PELLMAR_LAUNCHER_SWITCHES=\x1f"
      "PELLMAR_NO_AUTO_DEPS=1\x1f"
      "PELLMAR_TEXTURE_ROOM_PERCENT=80"
      "|driver:1002:747e=31.0.2571.3085";
  EXPECT_EQ(out.fingerprint, "normal+" + sha256_hex(expected_text).substr(0, 12));
  // "normal+" takes 7 characters and the shortened hash 12.
  EXPECT_EQ(out.fingerprint.size(), 19u);
}

TEST_F(FingerprintTest, WhatChangesThePrintAndWhatDoesNot) {
  const std::string base = print(config);
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    bool same;
  };
  const Case cases[] = {
      {"ultrawide", [](Config& c) { c.ultrawide = "on"; }, true},
      {"an F10 option outside the four effects", [](Config& c) { c.f10["vsync"] = "on"; }, true},
      {"one of the four effects", [](Config& c) { c.f10["heat_haze"] = "off"; }, false},
      {"vehicle camera the script takes", [](Config& c) { c.vehicle_auto_center = "on"; }, false},
      {"texture room as stored, not clamped", [](Config& c) { c.texture_room = 120; }, false},
      {"quality", [](Config& c) { c.quality = "quality"; }, false},
      {"hdr off", [](Config& c) { c.hdr_off = true; }, false},
  };
  for (const Case& c : cases) {
    // Each row starts from a copy of the fixture's settings, so changes do not add up from row to
    // row.
    Config changed = config;
    c.change(changed);
    EXPECT_EQ(print(changed) == base, c.same) << c.name;
  }
  // Cutting off the set names, 7 and 6 characters long, leaves the plus sign and the digits. They
  // are equal, so the set name is a prefix and no part of the hash.
  EXPECT_EQ(print(config, "rt-lite").substr(7), base.substr(6));
}

TEST_F(FingerprintTest, AdaptersCountOncePerCardAndDriver) {
  const std::string one = print(config);
  auto card = data.fakes.gpus.list.front();
  data.fakes.gpus.list.push_back(card);  // an identical second card
  // This adapter is left out although its software flag is false. The next one has AMD's vendor
  // number and is left out with the flag set.
  data.fakes.gpus.list.push_back({"Microsoft Basic Render Driver", 0x1414, 0x8C, 0, 0, false, 1});
  data.fakes.gpus.list.push_back({"Software", 0x1002, 0x1, 0, 0, true, 1});
  GpuAdapterInfo undescribed;  // listed by the system, which gave no description of it
  undescribed.description_read = false;
  data.fakes.gpus.list.push_back(undescribed);
  EXPECT_EQ(print(config), one);
  // The second card keeps the old driver version, so a change on one of two like cards is enough.
  data.fakes.gpus.list.front().driver_version += 1;  // a driver update
  EXPECT_NE(print(config), one);
}

TEST_F(FingerprintTest, MissingScriptStillGivesAPrint) {
  fs::remove(version / "scripts" / "PLAY_AMD.ps1");
  const auto out = launch_settings_fingerprint(config, version, "normal");
  EXPECT_TRUE(out.env.empty());
  // The "env:" label stays with nothing behind it, and the settings and the driver still count.
  const std::string text = "false|||false|80|0|0|0|env:|driver:1002:747e=31.0.2571.3085";
  EXPECT_EQ(out.fingerprint, "normal+" + sha256_hex(text).substr(0, 12));
}

}  // namespace
}  // namespace pm
