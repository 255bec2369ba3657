#pragma once
// The processor instructions a version's build may expect, read with CPUID and XGETBV.
#include <cstdint>

#include "platform/cpu.hpp"

namespace pm {

struct CpuFeatures {
  bool avx2 = false;
  bool fma = false;
  bool bmi1 = false;
  bool bmi2 = false;
  bool lzcnt = false;
  bool movbe = false;
  bool f16c = false;
  bool xsave = false;  // the system saves the AVX state
  bool sse4a = false;

  bool operator==(const CpuFeatures&) const = default;
};

CpuFeatures read_cpu_features(const CpuIdSource& cpu);

// The features of this processor, read once per process from the platform's source.
const CpuFeatures& process_cpu_features();
// Forgets them so that the next call reads again (tests only).
void reset_cpu_features_for_tests();

// CLWB and RDPID, which a Zen 2 build needs besides the features above; asked afresh.
bool has_clwb_and_rdpid(const CpuIdSource& cpu);

bool meets_x86_64_v3(const CpuFeatures& f);
// Without CLWB and RDPID, which has_clwb_and_rdpid tells.
bool meets_znver2_features(const CpuFeatures& f);

}  // namespace pm
