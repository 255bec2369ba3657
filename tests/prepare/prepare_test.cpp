/*
 * Checks the decisions made before a preparation starts, from a version's tag, folder and script
 * text. The tag, the folder and markers in the script pick the route. The names a script allows
 * limit which set the configuration can choose, and the chosen set is then looked up in the script
 * for its environment pairs. The last test covers the extra arguments for a moved cache folder. No
 * script is run: the scripts here are plain strings that are searched.
 */
#include "prepare/prepare.hpp"

#include <gtest/gtest.h>

#include "state/versions.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

TEST(PreparationRoute, ByTagThenFolderThenMarkers) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "v";
  fs::create_directories(folder);
  // By tag alone the route begins at v0.2.0-beta.23, whatever the case of "beta". A release
  // candidate and the release itself rank above the betas.
  for (const char* tag : {"v0.2.0-beta.23", "v0.2.0-Beta.23", "v0.2.0-rc.1", "v0.2.0", "v1.0.0"}) {
    EXPECT_TRUE(uses_prepare_script(tag, folder, "")) << tag;
  }
  // These rank below: an alpha is under a beta whatever its number, and a beta without a number is
  // under beta.23. For each of them one of the two names in the script text is enough to change
  // the route.
  for (const char* tag : {"v0.2.0-beta.22", "v0.2.0-alpha.99", "v0.2.0-beta", "v0.1.9"}) {
    EXPECT_FALSE(uses_prepare_script(tag, folder, "")) << tag;
    EXPECT_TRUE(uses_prepare_script(tag, folder, "$env:PELLMAR_MORVA_DATA_DIR")) << tag;
    EXPECT_TRUE(uses_prepare_script(tag, folder, "TOLV_DATA_DIR")) << tag;
  }
  // The name alone is not enough. A plain file called shader-replace leaves the route as it was,
  // while a folder, or the link in the next test, changes it.
  test::DataFolder::write_file(folder / "shader-replace", "a file");
  EXPECT_FALSE(uses_prepare_script("v0.1.9", folder, ""));
}

TEST(PreparationRoute, ALinkToAFolderCountsAsTheFolder) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "v";
  fs::create_directories(folder);
  fs::create_directories(temp.path() / "replacements");
  PM_TEST_FOLDER_LINK(temp.path() / "replacements", folder / "shader-replace");
  EXPECT_TRUE(uses_prepare_script("v0.1.9", folder, ""));
}

TEST(Experiments, ReadFromTheValidateSetBeforeTheParameter) {
  struct Case {
    const char* name;
    std::string script;
    Names expected;
  };
  // The list that counts is the nearest one before the parameter, and it must be closed before the
  // parameter as well. In the unclosed case the first ")" comes after $Experiment, so there is no
  // list. Names that hold blanks or double quotes are left out one by one, without spoiling the
  // others.
  const Case cases[] = {
      {"quoted names, none and a blank name left out",
       "[ValidateSet('normal', 'rt-lite', 'none', 'bad name')]\n[string]$Experiment",
       {"normal", "rt-lite"}},
      {"double quotes are no names",
       "[ValidateSet(\"normal\", \"rt-lite\")][string]$Experiment",
       {}},
      {"the last of two lists",
       "[ValidateSet('a')] x [ValidateSet('b','c')] [string]$Experiment",
       {"b", "c"}},
      {"no parameter", "[ValidateSet('a')]", {}},
      {"no list before the parameter", "[string]$Experiment [ValidateSet('a')]", {}},
      {"an unclosed list", "[ValidateSet('a', [string]$Experiment )]", {}},
      {"blanks and quotes at both ends",
       "[ValidateSet(  ''x-1''  ,y)][string]$Experiment",
       {"x-1", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allowed_experiments(c.script), c.expected) << c.name;
  }
}

TEST(Experiments, ChoiceFollowsRayTracingThenTheConfiguredName) {
  const std::string listed = "[ValidateSet('normal','rt-lite','mono')][string]$Experiment";
  struct Case {
    bool ray_tracing;
    std::string experiment;
    std::string script;
    std::string expected;
  };
  // A name has to be in the script's list exactly as written, so "RT-LITE" does not match
  // "rt-lite". Whatever is not listed, including rt-lite under ray tracing, ends as "normal" and
  // not as an error.
  const Case cases[] = {
      {true, "mono", listed, "rt-lite"},
      {false, "mono", listed, "mono"},
      {false, "RT-LITE", listed, "normal"},
      {false, "other", listed, "normal"},
      {true, "", "[ValidateSet('mono')][string]$Experiment", "normal"},
      {true, "rt-lite", "", "normal"},
  };
  for (const Case& c : cases) {
    Config config;
    config.ray_tracing = c.ray_tracing;
    config.experiment = c.experiment;
    EXPECT_EQ(choose_experiment(config, c.script), c.expected) << c.experiment;
  }
}

TEST(EnvironmentSets, SetPairsThenDefaults) {
  const std::string script =
      "param()\r\n"
      "    $defaults = [ordered]@{ PELLMAR_A = '1'; PELLMAR_BVH_SKIP = '1' }\r\n"
      "  'rt-lite' { return [ordered]@{ PELLMAR_RT_NATIVE = '1'; PELLMAR_A = '2' } }\n"
      "'mono' { return [ordered]@{ PELLMAR_MONO=on;PELLMAR_MONO = 'again'; } }\n"
      "'home' { return [ordered]@{ PELLMAR_HOME = 'x' } }\n"
      "'long' { return [ordered]@{ PELLMAR_V = '" +
      std::string(65, 'v') +
      "' } }\n"
      "'quoted' { return [ordered]@{ PELLMAR_V = \"x\" } }\n"
      "'split' { return [ordered]@{ PELLMAR_V = 'x'\n }\n"
      "'empty' { return [ordered]@{ ; ;  } }\n";
  using Pairs = std::optional<EnvPairs>;
  // The set's own PELLMAR_A = 2 suppresses the default of 1. The default PELLMAR_BVH_SKIP is
  // missing here too, although "mono" and "empty" receive it.
  EXPECT_EQ(script_env_set(script, "rt-lite"),
            Pairs(EnvPairs{{"PELLMAR_RT_NATIVE", "1"}, {"PELLMAR_A", "2"}}));
  // There is no block called "normal" in the script; that set consists of the defaults.
  EXPECT_EQ(script_env_set(script, "normal"),
            Pairs(EnvPairs{{"PELLMAR_A", "1"}, {"PELLMAR_BVH_SKIP", "1"}}));
  // A name given twice within a set is kept twice, in order, unlike in the defaults, where the
  // first one counts. The defaults follow after the set's own pairs.
  EXPECT_EQ(script_env_set(script, "mono"), Pairs(EnvPairs{{"PELLMAR_MONO", "on"},
                                                           {"PELLMAR_MONO", "again"},
                                                           {"PELLMAR_A", "1"},
                                                           {"PELLMAR_BVH_SKIP", "1"}}));
  EXPECT_EQ(script_env_set(script, "empty"),
            Pairs(EnvPairs{{"PELLMAR_A", "1"}, {"PELLMAR_BVH_SKIP", "1"}}));
  // One bad pair refuses the whole set instead of being skipped: a name that is not permitted, a
  // value of 65 characters, double quotes, or a block not closed on its line. A set without a
  // block gives the same answer.
  for (const char* refused : {"home", "long", "quoted", "split", "missing"}) {
    EXPECT_EQ(script_env_set(script, refused), std::nullopt) << refused;
  }
  // A faulty defaults block leaves no defaults; "normal" still answers.
  EXPECT_EQ(script_env_set("$defaults = [ordered]@{ PELLMAR_HOME = 'x' }", "normal"),
            Pairs(EnvPairs{}));
  EXPECT_EQ(script_env_set("$defaults = [ordered]@{ PELLMAR_A = 'x'\n}", "normal"),
            Pairs(EnvPairs{}));
  // Of two defaults with one name the first counts.
  EXPECT_EQ(script_env_set("$defaults = [ordered]@{ PELLMAR_A = 1; PELLMAR_A = 2 }", "normal"),
            Pairs(EnvPairs{{"PELLMAR_A", "1"}}));
}

TEST(EnvironmentSets, PairGrammar) {
  // The longest name allowed: 60 characters after the prefix. One more N is refused below, just as
  // a value may have 64 characters but not 65.
  const std::string max_name = "PELLMAR_" + std::string(60, 'N');
  struct Case {
    std::string block;
    bool accepted;
  };
  // The result tells whether the line is acceptable, not whether it holds a pair, which is why an
  // empty line and one without "=" pass. The three folder names are well formed and still refused.
  const Case cases[] = {
      {"PELLMAR_A = 'value'", true},
      {"PELLMAR_A='value'", true},
      {"PELLMAR_A = value", true},
      {"PELLMAR_A = ''", true},
      {"PELLMAR_A = 'a.b_c+d,e-f'", true},
      {"PELLMAR_A = '" + std::string(64, 'x') + "'", true},
      {"PELLMAR_A = '" + std::string(65, 'x') + "'", false},
      {max_name + " = 1", true},
      {max_name + "N = 1", false},
      {"PELLMAR_ = 1", false},
      {"PELLMAR_a = 1", false},
      {"pellmar_A = 1", false},
      {"PELLMAR_A = 'with space'", false},
      {"PELLMAR_DATA_DIR = 1", false},
      {"PELLMAR_CACHE_DIR = 1", false},
      {"PELLMAR_GAME_DIR = 1", false},
      {"no pair here", true},
      {"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_set_line(c.block).has_value(), c.accepted) << c.block;
  }
}

TEST(CacheDirectoryArgs, OnlyForAMovedFolderAndAScriptThatTakesIt) {
  test::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directories(temp.path() / "games");
  const std::string moved = (temp.path() / "games" / "morva-cache").string();
  // Nothing has been written to the data folder yet, so the cache is in its usual place and even a
  // script that takes the parameter gets no argument.
  EXPECT_TRUE(cache_directory_args(data, "param($CacheDirectory)").empty());
  // The text file holds the path of the moved folder. That folder does not exist here, just its
  // parent, and the path is still passed on as it stands.
  test::DataFolder::write_file(data / "launcher-cache-dir.txt", moved);
  EXPECT_EQ(cache_directory_args(data, "param($CacheDirectory)"),
            (Names{"-CacheDirectory", moved}));
  EXPECT_TRUE(cache_directory_args(data, "param($Other)").empty());
}

}  // namespace
}  // namespace pm
