#include "prepare/start_facts.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using Names = std::vector<std::string>;

TEST(StartFacts, ExperimentsOfAScript) {
  struct Case {
    const char* text;
    std::optional<Names> names;
  };
  const Case cases[] = {
      {"[ValidateSet('none', 'normal', \"x\", 'rt-lite', 'a b', '')][string]$Experiment",
       Names{"normal", "rt-lite"}},
      {"[ValidateSet('old')] [ValidateSet( 'normal' ,'fast', ' spaced ')]\n[string]$Experiment",
       Names{"normal", "fast"}},
      {"[string]$Experiment [ValidateSet('normal')]", std::nullopt},
      {"[ValidateSet('normal'", std::nullopt},
      {"[ValidateSet('normal')]", std::nullopt},
      {"[ValidateSet('normal' [string]$Experiment )]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed_experiments(c.text), c.names) << c.text;

  const std::string script = "[ValidateSet('normal','rt-lite','fast')][string]$Experiment";
  Config config;
  EXPECT_EQ(choose_experiment(config, script), "normal");
  config.experiment = "fast";
  EXPECT_EQ(choose_experiment(config, script), "fast");
  config.ray_tracing = true;
  EXPECT_EQ(choose_experiment(config, script), "rt-lite");
  EXPECT_EQ(choose_experiment(config, "[ValidateSet('fast')][string]$Experiment"), "fast");
  EXPECT_EQ(choose_experiment(config, ""), "normal");
}

TEST(StartFacts, CacheFolderOverride) {
  DataFolder data;
  const fs::path d = data.data_dir();
  const fs::path chosen = data.temp.path() / "disk" / "morva-cache";
  fs::create_directories(chosen.parent_path());
  const std::string script = "param($CacheDirectory)";
  EXPECT_TRUE(cache_directory_args(d, script).empty());
  DataFolder::write_file(d / "launcher-cache-dir.txt", "  " + chosen.string() + "\n");
  EXPECT_EQ(cache_directory_args(d, script), (Names{"-CacheDirectory", chosen.string()}));
  EXPECT_TRUE(cache_directory_args(d, "no parameter").empty());
  for (const std::string& text :
       {std::string("morva-cache"), (data.temp.path() / "disk" / "other").string(),
        (data.temp.path() / "nowhere" / "morva-cache").string()}) {
    DataFolder::write_file(d / "launcher-cache-dir.txt", text);
    EXPECT_EQ(read_cache_dir_override(d), std::nullopt) << text;
  }
}

TEST(StartFacts, LogTail) {
  DataFolder data;
  const fs::path log = data.temp.path() / "x.log";
  EXPECT_TRUE(log_tail_lines(log).empty());
  DataFolder::write_file(log, "one\r\n  \t\n\x1b[31mtwo\x1b[0m  \n\tthree\x07\xFF\n");
  EXPECT_EQ(log_tail_lines(log), (Names{"one", "two", "\tthree\xEF\xBF\xBD"}));

  std::string many;
  for (int i = 0; i < 40; ++i) many += "line " + std::to_string(i) + "\n";
  many += std::string(500, 'w') + "\n";
  DataFolder::write_file(log, many);
  const auto lines = log_tail_lines(log);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), "line 11");
  EXPECT_EQ(lines.back(), std::string(400, 'w'));

  // Only the last 64 KiB, its first, cut line dropped.
  DataFolder::write_file(log, std::string(70'000, 'a') + "\nlast\n");
  EXPECT_EQ(log_tail_lines(log), Names{"last"});
}

}  // namespace
}  // namespace pm
