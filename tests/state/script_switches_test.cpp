/*
 * Checks how a version's scripts are read as one text and searched for the markers that tell which
 * switches the version takes. Reading comes first and passes on its own errors; the scans then
 * work on plain text.
 */
#include "state/script_switches.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

TEST(ScriptText, ReadErrorsAreTheFilesOwn) {
  test::DataFolder data;
  const fs::path missing = data.temp.path() / "none";
  const auto gone = read_version_script_text(missing);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("(os error 2)"), std::string::npos) << gone.error();
  // These two bytes are an overlong form, which UTF-8 forbids.
  const fs::path bad = data.install_version("v2.4.0", "names ENV_AMD.ps1 \xC0\xAF");
  EXPECT_EQ(read_version_script_text(bad).error(), "stream did not contain valid UTF-8");
  // Markers that stand only in ENV_AMD.ps1 count.
  const fs::path both =
      data.install_version("v2.5.0", "\xEF\xBB\xBFuses ENV_AMD.ps1", "MORVA-PICTURE-MODES");
  const auto text = read_version_script_text(both);
  ASSERT_TRUE(text);
  // The two scripts are joined by one line break, and the byte-order mark stays in the text.
  EXPECT_EQ(*text, "\xEF\xBB\xBFuses ENV_AMD.ps1\nMORVA-PICTURE-MODES");
  EXPECT_TRUE(scan_script_switches(false, *text).picture_modes);
}

TEST(ScriptText, SwitchListPiecesTrimmedOfAnyWhiteSpace) {
  // The pieces are padded with a no-break space and an em space. A hyphen or lower-case letters
  // rule a piece out.
  EXPECT_EQ(script_switch_list("$k -in @(\xC2\xA0'GPU_VENDOR'\xE2\x80\x83, 'A-B', 'lower')"),
            std::vector<std::string>{"GPU_VENDOR"});
}

TEST(ScriptText, MemoryReach) {
  struct Case {
    const char* text;
    MemoryReach reach;
  };
  // The budget switches need the quoted name together with its flag, so either alone gives
  // nothing. The longer MORVA_ names count here only beside $v22Keep.
  const Case cases[] = {
      {"", {}},
      {"'CARD_BUDGET_MB'", {}},
      {"'CARD_BUDGET_MB' --card-budget", {true, false, false, false}},
      {"CARD_BUDGET_MB --card-budget", {}},
      {"'STREAM_BUDGET_MB' --stream-budget", {false, true, false, false}},
      {"$k -eq 'KEPT_MIPS_MB'", {false, false, true, false}},
      {"'MORVA_KEPT_MIPS_MB'", {}},
      {"$v22Keep 'MORVA_KEPT_MIPS_MB' 'MORVA_INFLATE_CACHE_MB'", {false, false, true, true}},
      {"$k -eq 'INFLATE_CACHE_MB'", {false, false, false, true}},
      {"$k -eq 'inflate_cache_mb'", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(script_memory_switches(c.text), c.reach) << c.text;
}

}  // namespace
}  // namespace pm
