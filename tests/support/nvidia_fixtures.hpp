#pragma once
// NVIDIA's files for the tests: the twelve files with contents of their own, NVIDIA's SDK
// archive holding them by their SDK names, and the project's pack holding them by their
// places in a version, cut into its two release parts, with the pins that describe them all.
#include <array>
#include <string>
#include <vector>

#include "runtime/pins.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"

namespace pm::test {

struct NvidiaFixture {
  RuntimePins pins;
  std::string sdk;                   // streamline-2.14.16.zip
  std::string pack;                  // the whole pack
  std::array<std::string, 2> parts;  // the pack's two release assets

  // The fixture on top of the given pins (the shipped ones by default). `padding` bytes that
  // do not compress go into the pack, so that it arrives in many chunks.
  static NvidiaFixture make(RuntimePins base = shipped_runtime_pins(), std::size_t padding = 0);
  // The content the fixture gives the file of a row.
  static std::string content_of(const std::string& target);
  // The two parts on the forge.
  void publish(TestForge& forge) const;
  // The forge path of part 1 or 2.
  static std::string part_path(int number);
  // The pack's entries named as in NVIDIA's archive, or as in a version.
  std::vector<ZipEntry> entries(bool by_source) const;
};

}  // namespace pm::test
