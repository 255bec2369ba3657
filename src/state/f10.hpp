#pragma once
// The options of the in-game F10 menu that the launcher can preset, and the test every stored
// choice passes.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm {

struct F10Option {
  std::string_view key;
  std::string_view group;
  std::vector<std::string_view> values;  // in the order they are offered
  // On which cards the row is offered: 0 always; 1 ray tracing; 2 AMD; 3 recent AMD;
  // 4 NVIDIA; 5 NVIDIA RTX (see f10_rows).
  int availability = 0;
};

// The 43 rows in menu order.
std::span<const F10Option> f10_options();

// Exact, case-sensitive lookup.
const F10Option* find_f10_option(std::string_view key);

// Some row has this key and lists this value. The card plays no part.
bool f10_entry_allowed(std::string_view key, std::string_view value);

// A map of choices as the configuration and the profiles keep it.
using F10Choices = std::map<std::string, std::string>;

// Steps `it` to the next entry that passes f10_entry_allowed and answers copies of it; the
// entries that fail are skipped.
std::optional<std::pair<std::string, std::string>> next_valid_f10_entry(
    F10Choices::const_iterator& it, F10Choices::const_iterator end);

// The first entry that fails f10_entry_allowed, in key order.
std::optional<std::pair<std::string, std::string>> first_invalid_f10_entry(
    const F10Choices& choices);

// What the card is, as far as the F10 rows and launch items care.
struct GpuContext {
  bool amd = false;         // the vendor is AMD and an AMD adapter is present
  bool amd_old = false;     // an older AMD family
  bool amd_no_rt = false;   // no hardware ray tracing: amd_old or RX 5000
  bool amd_rx9000 = false;  // an RX 9000 model
  bool nvidia = false;      // the vendor is NVIDIA and an NVIDIA adapter is present
  bool nvidia_rtx = false;  // a known RTX generation

  bool operator==(const GpuContext&) const = default;
};

// The context as a 64-bit value: bits 0, 8, 16, 24, 32 and 40 for the six flags in order.
std::uint64_t gpu_context_bits(const GpuContext& context);
GpuContext gpu_context_from_bits(std::uint64_t bits);

struct F10Row {
  std::string key;
  std::string group;
  std::vector<std::string> values;

  bool operator==(const F10Row&) const = default;
};

// Whether a row of this availability code is offered on the card.
bool f10_row_offered(int availability, const GpuContext& context);

// The rows offered for a card, in menu order, with the values the card can use.
std::vector<F10Row> f10_rows(const GpuContext& context);

}  // namespace pm
