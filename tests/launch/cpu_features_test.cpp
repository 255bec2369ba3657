/*
 * Checks which build targets a processor qualifies for, with prepared CPUID answers in place of
 * the real machine's. A Profile holds the register bits, make() turns it into a fake CPUID source,
 * and the test runs the feature reader and the target rules over that source.
 */
#include "launch/cpu_features.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "support/fakes.hpp"

namespace pm {
namespace {

// A processor built from the bits the rules read.
struct Profile {
  const char* vendor = "AuthenticAMD";
  std::uint32_t max_leaf = 0x10;
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
  std::uint32_t leaf7_ecx = 0;
  std::uint32_t max_ext = 0x80000008u;
  std::uint32_t ext1_ecx = 0;
  // Bits 0 to 2 stand for the x87, SSE and AVX state. The value 0x3 lacks the AVX bit, and then
  // AVX code cannot run even on a processor that has it.
  std::optional<std::uint64_t> xcr0 = 0x7;
};

constexpr std::uint32_t B(unsigned n) { return 1u << n; }

// leaf 1 ECX: FMA 12, MOVBE 22, XSAVE 26, OSXSAVE 27, AVX 28, F16C 29.
constexpr std::uint32_t kLeaf1All = B(12) | B(22) | B(26) | B(27) | B(28) | B(29);
// leaf 7 EBX: BMI1 3, AVX2 5, BMI2 8, CLWB 24; ECX: RDPID 22.
constexpr std::uint32_t kLeaf7All = B(3) | B(5) | B(8) | B(24);
// leaf 0x80000001 ECX: LZCNT 5, SSE4A 6.
constexpr std::uint32_t kExtAll = B(5) | B(6);

test::FakeCpuId make(const Profile& p) {
  test::FakeCpuId cpu;
  CpuRegisters leaf0{p.max_leaf, 0, 0, 0};
  // CPUID spells the vendor across EBX, EDX and ECX in that order: "Auth", "enti", "cAMD". The
  // vendor text must therefore have 12 characters.
  std::memcpy(&leaf0.ebx, p.vendor, 4);
  std::memcpy(&leaf0.edx, p.vendor + 4, 4);
  std::memcpy(&leaf0.ecx, p.vendor + 8, 4);
  cpu.leaves[{0, 0}] = leaf0;
  cpu.leaves[{1, 0}] = CpuRegisters{0, 0, p.leaf1_ecx, 0};
  // Leaves above the stated maximum are filled in all the same. With max_leaf 6 the good bits of
  // leaf 7 are still there, so the refusal shows that the reader respects the maximum.
  cpu.leaves[{7, 0}] = CpuRegisters{0, p.leaf7_ebx, p.leaf7_ecx, 0};
  cpu.leaves[{0x80000000u, 0}] = CpuRegisters{p.max_ext, 0, 0, 0};
  cpu.leaves[{0x80000001u, 0}] = CpuRegisters{0, 0, p.ext1_ecx, 0};
  cpu.xcr0 = p.xcr0;
  return cpu;
}

TEST(CpuFeatures, BuildTargetsByProcessorProfile) {
  struct Case {
    const char* what;
    Profile profile;
    bool v3, znver2;
  };
  // Rows are filled by position, so they depend on the field order of Profile. The two targets are
  // judged apart: without MOVBE v3 fails and znver2 holds, without CLWB it is the other way round.
  const Case cases[] = {
      {"Zen 2",
       {"AuthenticAMD", 0x10, kLeaf1All, kLeaf7All, B(22), 0x80000008u, kExtAll},
       true,
       true},
      {"Zen 1 (no CLWB)",
       {"AuthenticAMD", 0x10, kLeaf1All, kLeaf7All & ~B(24), B(22), 0x80000008u, kExtAll},
       true,
       false},
      {"Haswell (Intel: no SSE4A, no RDPID)",
       {"GenuineIntel", 0x14, kLeaf1All, kLeaf7All, 0, 0x80000008u, B(5)},
       true,
       false},
      {"AVX2 without MOVBE",
       {"AuthenticAMD", 0x10, kLeaf1All & ~B(22), kLeaf7All, B(22), 0x80000008u, kExtAll},
       false,
       true},
      {"system does not save the AVX state",
       {"AuthenticAMD", 0x10, kLeaf1All, kLeaf7All, B(22), 0x80000008u, kExtAll, 0x3},
       false,
       false},
      {"no OSXSAVE",
       {"AuthenticAMD", 0x10, kLeaf1All & ~B(27), kLeaf7All, B(22), 0x80000008u, kExtAll},
       false,
       false},
      {"Intel with BMI but no AVX",
       {"GenuineIntel", 0x14, kLeaf1All & ~B(28), kLeaf7All, B(22), 0x80000008u, B(5)},
       false,
       false},
      {"highest basic leaf below 7",
       {"AuthenticAMD", 6, kLeaf1All, kLeaf7All, B(22), 0x80000008u, kExtAll},
       false,
       false},
      {"no extended leaves",
       {"AuthenticAMD", 0x10, kLeaf1All, kLeaf7All, B(22), 0, kExtAll},
       false,
       false},
      {"Hygon counts SSE4A",
       {"HygonGenuine", 0x10, kLeaf1All, kLeaf7All, B(22), 0x80000008u, kExtAll},
       true,
       true},
  };
  for (const auto& c : cases) {
    const auto cpu = make(c.profile);
    const CpuFeatures f = read_cpu_features(cpu);
    EXPECT_EQ(meets_x86_64_v3(f), c.v3) << c.what;
    // The znver2 target needs both answers, and the second is asked of the CPUID source itself,
    // not of the features already read.
    EXPECT_EQ(meets_znver2_features(f) && has_clwb_and_rdpid(cpu), c.znver2) << c.what;
  }
}

}  // namespace
}  // namespace pm
