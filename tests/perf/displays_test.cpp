#include "perf/displays.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace pm {
namespace {

// The colour spaces are DXGI's numbers: 0 the usual sRGB desktop, 12 HDR10, 17 another
// space of the PQ curve (studio range) that is not the one Windows drives HDR in.
TEST(DisplaysHdr, OneOutputInHdr10IsEnough) {
  struct Case {
    std::vector<std::uint32_t> spaces;
    std::optional<bool> hdr;
  };
  const Case cases[] = {
      {{}, std::nullopt},  // no output described itself
      {{0}, false},       {{0, 0}, false}, {{14, 17}, false},
      {{12}, true},       {{0, 12}, true}, {{12, 0}, true},
  };
  test::FakeServices fakes;
  for (const Case& c : cases) {
    fakes.gpus.colour_spaces = c.spaces;
    EXPECT_EQ(displays_hdr_state(), c.hdr) << testing::PrintToString(c.spaces);
  }
}

}  // namespace
}  // namespace pm
