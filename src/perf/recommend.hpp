#pragma once
// The picture settings recommended for a PC, worked out from its video memory, physical
// cores and installed memory alone. Reasons and notes are text keys the page turns into
// sentences.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "perf/pc.hpp"
#include "util/json.hpp"

namespace pm {

struct Pick {
  std::string item;   // "picture", "fsr", "framegen", "rt" or "room"
  std::string value;  // the room without a percent sign
  std::string why;    // text key of the reason

  bool operator==(const Pick&) const = default;
};

struct Recommendation {
  std::string tier;  // "16", "12", "8" or "low"
  std::string picture;
  std::string fsr_quality;
  std::string framegen;
  bool ray_tracing = false;
  std::uint32_t texture_room = 0;
  std::map<std::string, std::string> settings;  // game settings, in key order
  std::vector<Pick> picks;
  std::vector<std::string> notes;

  bool operator==(const Recommendation&) const = default;
};

Recommendation build_recommendation(const PcInfo& pc);

Json recommendation_json(const Recommendation& rec);

}  // namespace pm
