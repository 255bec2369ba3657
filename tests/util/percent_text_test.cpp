/*
 * Runs a table of texts through percent_decoded, covering malformed escapes and both readings of a
 * plus sign.
 */
#include "util/percent_text.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(PercentText, DecodesEscapesAndKeepsWhatIsNoEscape) {
  struct Case {
    std::string_view text;
    bool plus_is_space;
    std::string decoded;
  };
  // In "%%41" the first % is not followed by two hex digits, so it stays, and %41 then gives A.
  const Case cases[] = {
      {"/ipc/echo%20", false, "/ipc/echo "},
      {"%2e%2E%2f", false, "../"},
      {"%00x", false, std::string("\0x", 2)},
      {"%", false, "%"},
      {"%4", false, "%4"},
      {"a%4", false, "a%4"},
      {"%zz%4g", false, "%zz%4g"},
      {"%%41", false, "%A"},
      {"a+b%2B", false, "a+b+"},
      {"a+b%2B", true, "a b+"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(percent_decoded(c.text, c.plus_is_space), c.decoded) << c.text;
}

}  // namespace
}  // namespace pm
