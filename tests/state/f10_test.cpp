/*
 * Checks the F10 option table and the functions that read it, from single entries up to the rows
 * offered for a card. Entries are judged by the table alone, while f10_rows also takes a
 * GpuContext and leaves out options or values the card cannot use. The tests share their numbers:
 * the availability codes pinned in the first one explain the row counts expected in the last, so
 * changing an option usually means updating both.
 */
#include "state/f10.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pm {
namespace {

std::vector<std::string> keys_of(const std::vector<F10Row>& rows) {
  std::vector<std::string> keys;
  for (const F10Row& row : rows) keys.push_back(row.key);
  return keys;
}

// The result points into the caller's vector and is usable only while that vector lives unchanged,
// so keep the rows in a variable first. A missing key gives nullptr, which the tests read as a row
// the card is not offered.
const F10Row* row_of(const std::vector<F10Row>& rows, std::string_view key) {
  for (const F10Row& row : rows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

TEST(F10Table, ShapeOfTheTable) {
  const auto table = f10_options();
  ASSERT_EQ(table.size(), 43u);
  EXPECT_EQ(table.front().key, "resolution");
  EXPECT_EQ(table.front().values.size(), 11u);
  EXPECT_EQ(table.back().key, "ds_strength_right");

  // Groups are contiguous and in this order; keys unique; two to eleven non-empty values.
  const std::vector<std::string_view> groups = {"picture", "upscaling", "latency", "performance",
                                                "detail",  "rt",        "effects", "game",
                                                "other",   "controller"};
  std::vector<std::string_view> seen;
  std::set<std::string_view> keys;
  int code_zero = 0;
  for (const F10Option& option : table) {
    // A group is recorded only when it differs from the one before. Were a group split in two, its
    // name would appear twice in seen and the comparison with groups would fail.
    if (seen.empty() || seen.back() != option.group) seen.push_back(option.group);
    EXPECT_TRUE(keys.insert(option.key).second) << option.key;
    EXPECT_GE(option.values.size(), 2u) << option.key;
    EXPECT_LE(option.values.size(), 11u) << option.key;
    for (auto value : option.values) EXPECT_FALSE(value.empty()) << option.key;
    if (option.availability == 0) ++code_zero;
  }
  EXPECT_EQ(seen, groups);
  // The other ten of the 43 options are those listed in codes below, so a new option has to be
  // counted here or added there.
  EXPECT_EQ(code_zero, 33);

  const std::pair<std::string_view, int> codes[] = {{"ray_tracing", 1},
                                                    {"rt_directional_shadows", 1},
                                                    {"rt_local_shadows", 1},
                                                    {"fsr_version", 2},
                                                    {"antilag2", 3},
                                                    {"antilag2_max_fps", 3},
                                                    {"reflex", 4},
                                                    {"upscaler_sharpener", 5},
                                                    {"ray_reconstruction", 5},
                                                    {"dlss_preset", 5}};
  for (auto [key, code] : codes) {
    ASSERT_NE(find_f10_option(key), nullptr) << key;
    EXPECT_EQ(find_f10_option(key)->availability, code) << key;
  }
  EXPECT_EQ(find_f10_option("VSYNC"), nullptr);
}

TEST(F10Table, EntryAllowedAndIteration) {
  EXPECT_TRUE(f10_entry_allowed("vsync", "on"));
  EXPECT_TRUE(f10_entry_allowed("fsr_version", "4"));
  // No card is involved here: dlss is a valid value, although f10_rows drops it for the cards
  // below without nvidia_rtx.
  EXPECT_TRUE(f10_entry_allowed("upscaler", "dlss"));
  EXPECT_TRUE(f10_entry_allowed("upscaler_mode", "ultra performance"));
  EXPECT_FALSE(f10_entry_allowed("vsync", ""));
  EXPECT_FALSE(f10_entry_allowed("vsync", "ON"));
  EXPECT_FALSE(f10_entry_allowed("VSYNC", "on"));
  // 16 lies between the offered steps 15 and 17; a value must be in the option's list, not merely
  // within its range.
  EXPECT_FALSE(f10_entry_allowed("gamma", "16"));
  EXPECT_FALSE(f10_entry_allowed("nothing", "on"));

  const F10Choices choices = {{"VSYNC", "on"}, {"gamma", "16"}, {"vsync", "on"}};
  auto it = choices.cbegin();
  // The call advances the iterator itself: it passes VSYNC, whose case is wrong, and gamma with
  // 16, returns vsync and stops behind it. The second call therefore finds nothing more.
  EXPECT_EQ(next_valid_f10_entry(it, choices.cend()),
            (std::pair<std::string, std::string>{"vsync", "on"}));
  EXPECT_EQ(next_valid_f10_entry(it, choices.cend()), std::nullopt);
  EXPECT_EQ(first_invalid_f10_entry(choices), (std::pair<std::string, std::string>{"VSYNC", "on"}));

  const F10Choices none;
  auto start = none.cbegin();
  EXPECT_EQ(next_valid_f10_entry(start, none.cend()), std::nullopt);
  EXPECT_EQ(first_invalid_f10_entry({{"vsync", "off"}}), std::nullopt);
}

TEST(F10Table, ContextBits) {
  const GpuContext all{true, true, true, true, true, true};
  // Each flag takes a byte holding 0 or 1, so six flags fill the low six bytes. amd is the lowest
  // and amd_rx9000 the fourth, which gives 1 + (1 << 24) in the next check.
  EXPECT_EQ(gpu_context_bits(all), 0x0000'0101'0101'0101ull);
  EXPECT_EQ(gpu_context_bits(GpuContext{.amd = true, .amd_rx9000 = true}), 0x0100'0001ull);
  EXPECT_EQ(gpu_context_from_bits(0x0101'0000'0000ull),
            (GpuContext{.nvidia = true, .nvidia_rtx = true}));
  EXPECT_EQ(gpu_context_from_bits(gpu_context_bits(all)), all);
}

TEST(F10Rows, PerCard) {
  struct Case {
    const char* card;
    GpuContext context;
    // The 33 options with code 0 plus what the card adds. Recent AMD gets fsr_version, two
    // antilag2 rows and three ray tracing rows: 33 + 1 + 2 + 3 = 39. NVIDIA RTX gets reflex, the
    // three options with code 5 and the three ray tracing rows: 33 + 1 + 3 + 3 = 40.
    std::size_t rows;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::string> upscaler;
    std::vector<std::string> fsr_version;  // empty: the row is not offered
  };
  const std::vector<std::string> no_dlss = {"off", "fsr", "xess"};
  const std::vector<std::string> with_dlss = {"off", "fsr", "xess", "dlss"};
  const Case cases[] = {
      {"none",
       {},
       33,
       {},
       {"fsr_version", "ray_tracing", "antilag2", "reflex", "dlss_preset"},
       no_dlss,
       {}},
      {"recent AMD",
       {.amd = true},
       39,
       {"fsr_version", "antilag2", "antilag2_max_fps", "ray_tracing", "rt_local_shadows"},
       {"reflex", "upscaler_sharpener"},
       no_dlss,
       {"3.1"}},
      {"AMD RX 9000",
       {.amd = true, .amd_rx9000 = true},
       39,
       {"ray_tracing", "antilag2"},
       {"reflex"},
       no_dlss,
       {"4", "3.1"}},
      {"AMD RX 5000",
       {.amd = true, .amd_no_rt = true},
       36,
       {"antilag2"},
       {"ray_tracing", "rt_directional_shadows"},
       no_dlss,
       {"3.1"}},
      {"older AMD",
       {.amd = true, .amd_old = true, .amd_no_rt = true},
       34,
       {"fsr_version"},
       {"antilag2", "ray_tracing"},
       no_dlss,
       {"3.1"}},
      {"NVIDIA RTX",
       {.nvidia = true, .nvidia_rtx = true},
       40,
       {"reflex", "upscaler_sharpener", "ray_reconstruction", "dlss_preset", "ray_tracing"},
       {"fsr_version", "antilag2", "antilag2_max_fps"},
       with_dlss,
       {}},
      {"NVIDIA other",
       {.nvidia = true},
       34,
       {"reflex"},
       {"ray_tracing", "dlss_preset", "fsr_version"},
       no_dlss,
       {}},
  };
  const std::vector<std::string> table_order = [] {
    std::vector<std::string> keys;
    for (const F10Option& option : f10_options()) keys.emplace_back(option.key);
    return keys;
  }();
  for (const Case& c : cases) {
    const std::vector<F10Row> rows = f10_rows(c.context);
    EXPECT_EQ(rows.size(), c.rows) << c.card;
    for (const auto& key : c.present) EXPECT_NE(row_of(rows, key), nullptr) << c.card << key;
    for (const auto& key : c.absent) EXPECT_EQ(row_of(rows, key), nullptr) << c.card << key;
    ASSERT_NE(row_of(rows, "upscaler"), nullptr);
    EXPECT_EQ(row_of(rows, "upscaler")->values, c.upscaler) << c.card;
    const F10Row* fsr = row_of(rows, "fsr_version");
    // A row that is not offered is compared as an empty list, which keeps the null pointer from
    // being dereferenced.
    EXPECT_EQ(fsr ? fsr->values : std::vector<std::string>{}, c.fsr_version) << c.card;
    // Rows keep the table's order.
    const std::vector<std::string> keys = keys_of(rows);
    std::vector<std::string> expected_order;
    // Filtering the table's keys by the rows present gives the order to expect. The comparison
    // also fails on a repeated row or a key the table lacks.
    std::copy_if(table_order.begin(), table_order.end(), std::back_inserter(expected_order),
                 [&](const std::string& k) { return row_of(rows, k) != nullptr; });
    EXPECT_EQ(keys, expected_order) << c.card;
  }
  const std::vector<F10Row> plain = f10_rows({});
  const F10Row* gamma = row_of(plain, "gamma");
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->group, "picture");
  EXPECT_EQ(gamma->values, (std::vector<std::string>{"9", "11", "13", "15", "17", "19", "21"}));
}

}  // namespace
}  // namespace pm
