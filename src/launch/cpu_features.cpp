/*
 * Turns CPUID and XGETBV answers into feature flags and tests them against two build targets.
 * read_cpu_features works on the source it is given, while process_cpu_features keeps one result
 * for the process behind a mutex.
 */
#include "launch/cpu_features.hpp"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/services.hpp"

namespace pm {
namespace {

bool bit(std::uint32_t value, unsigned n) { return ((value >> n) & 1u) != 0; }

std::string vendor_string(const CpuRegisters& leaf0) {
  // Leaf 0 spells the name in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
  char text[12];
  std::memcpy(text, &leaf0.ebx, 4);
  std::memcpy(text + 4, &leaf0.edx, 4);
  std::memcpy(text + 8, &leaf0.ecx, 4);
  return std::string(text, 12);
}

std::mutex features_mutex;
std::optional<CpuFeatures> features_read;

}  // namespace

CpuFeatures read_cpu_features(const CpuIdSource& cpu) {
  const CpuRegisters leaf0 = cpu.cpuid(0, 0);
  const std::string vendor = vendor_string(leaf0);
  // Leaf 0 gives the highest basic leaf in EAX. A higher one is not asked, as Intel processors
  // answer it with another leaf's data; its flags stay false.
  const CpuRegisters leaf1 = leaf0.eax >= 1 ? cpu.cpuid(1, 0) : CpuRegisters{};
  const CpuRegisters leaf7 = leaf0.eax >= 7 ? cpu.cpuid(7, 0) : CpuRegisters{};
  const CpuRegisters ext0 = cpu.cpuid(0x80000000u, 0);
  const CpuRegisters ext1 = ext0.eax != 0 ? cpu.cpuid(0x80000001u, 0) : CpuRegisters{};

  CpuFeatures f;
  // Bit 27 says that the system has enabled XSAVE; without it XGETBV faults.
  if (bit(leaf1.ecx, 26) && bit(leaf1.ecx, 27)) {
    const auto xcr0 = cpu.xgetbv(0);
    // Both the SSE bit (0x2) and the AVX bit (0x4) must be set; 0x2 alone leaves xsave false.
    f.xsave = xcr0 && (*xcr0 & 0x6) == 0x6;
  }
  f.avx2 = bit(leaf7.ebx, 5) && f.xsave;
  f.fma = bit(leaf1.ecx, 12) && f.xsave;
  // Some Intel processors without AVX report BMI; the compilers' targets do not count them.
  const bool avx = bit(leaf1.ecx, 28) && f.xsave;
  const bool intel_gate = vendor != "GenuineIntel" || avx;
  f.bmi1 = bit(leaf7.ebx, 3) && intel_gate;
  f.bmi2 = bit(leaf7.ebx, 8) && intel_gate;
  f.lzcnt = bit(ext1.ecx, 5);
  f.movbe = bit(leaf1.ecx, 22);
  f.f16c = bit(leaf1.ecx, 29);
  f.sse4a = bit(ext1.ecx, 6) && (vendor == "AuthenticAMD" || vendor == "HygonGenuine");
  return f;
}

const CpuFeatures& process_cpu_features() {
  std::lock_guard lock(features_mutex);
  if (!features_read) {
    const CpuIdSource* cpu = services().cpu;
    // Without a source the flags are all false, and that answer is kept too.
    features_read = cpu ? read_cpu_features(*cpu) : CpuFeatures{};
  }
  return *features_read;
}

void reset_cpu_features_for_tests() {
  std::lock_guard lock(features_mutex);
  features_read.reset();
}

bool has_clwb_and_rdpid(const CpuIdSource& cpu) {
  if (cpu.cpuid(0, 0).eax < 7) return false;
  const CpuRegisters leaf7 = cpu.cpuid(7, 0);
  return bit(leaf7.ebx, 24) && bit(leaf7.ecx, 22);
}

bool meets_x86_64_v3(const CpuFeatures& f) {
  return f.avx2 && f.fma && f.bmi1 && f.bmi2 && f.lzcnt && f.movbe && f.f16c && f.xsave;
}

bool meets_znver2_features(const CpuFeatures& f) { return f.avx2 && f.fma && f.bmi2 && f.sse4a; }

}  // namespace pm
