/*
 * Checks how raw registry bytes become text: UTF-16 is decoded to UTF-8, trimmed, and refused when
 * the type or the length does not fit. Most cases call the decoder directly; the last test goes
 * through the fake registry, where hive, key and value name all have to match.
 */
#include "state/registry_read.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace pm {
namespace {

// Writes each unit low byte first, as the registry stores text, with two zero bytes as the
// terminator unless told otherwise.
std::string utf16(std::u16string_view text, bool terminated = true) {
  std::string bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  if (terminated) bytes.append(2, '\0');
  return bytes;
}

// Type 1 is a plain registry string; 2 and 4, used below, are an expandable string and a 32-bit
// number.
std::optional<std::string> decode(std::string bytes, std::uint32_t type = 1) {
  return decode_registry_string(RegistryValue{type, std::move(bytes)});
}

TEST(RegistryString, Decoding) {
  EXPECT_EQ(decode(utf16(u"C:\\Users\\Ana")), "C:\\Users\\Ana");
  EXPECT_EQ(decode(utf16(u"  padded \t")), "padded");
  EXPECT_EQ(decode(utf16(u"   ")), "") << "blank is a value, not nothing";
  EXPECT_EQ(decode(utf16(u"no terminator", false)), "no terminator");
  EXPECT_EQ(decode(utf16(std::u16string(u"two NULs") + u'\0' + u'\0')), "two NULs");
  EXPECT_EQ(decode(utf16(u"Espa\u00f1a \u20ac")), "Espa\u00f1a \u20ac");
  EXPECT_EQ(decode(utf16(u"\U0001F600")), "\U0001F600");
  // A surrogate without its partner becomes one replacement character, and the text around it
  // survives.
  EXPECT_EQ(decode(utf16(std::u16string(u"a") + char16_t(0xD800) + u"b")), "a\uFFFDb");
  EXPECT_EQ(decode(utf16(u"x"), 4), std::nullopt) << "a number";
  EXPECT_EQ(decode(utf16(u"x"), 2), std::nullopt) << "an expandable string";
}

// The limit is 511 units of text, not a byte count: 511 with a terminator and 512 without one both
// take 1024 bytes, yet only the first is accepted.
TEST(RegistryString, SizeLimit) {
  EXPECT_EQ(decode(utf16(std::u16string(511, u'a'))), std::string(511, 'a'));
  EXPECT_EQ(decode(utf16(std::u16string(512, u'a'))), std::nullopt);
  EXPECT_EQ(decode(utf16(std::u16string(511, u'a'), false)), std::string(511, 'a'));
  EXPECT_EQ(decode(utf16(std::u16string(512, u'a'), false)), std::nullopt);
}

TEST(RegistryString, ThroughTheRegistry) {
  test::FakeServices fakes;
  fakes.registry.set_string(RegistryHive::LocalMachine, "Key", "", " default ");
  EXPECT_EQ(read_registry_string(RegistryHive::LocalMachine, "Key", ""), "default");
  EXPECT_EQ(read_registry_string(RegistryHive::CurrentUser, "Key", ""), std::nullopt);
  EXPECT_EQ(read_registry_string(RegistryHive::LocalMachine, "Key", "Missing"), std::nullopt);
}

}  // namespace
}  // namespace pm
