#pragma once
// The processor's identification registers. The feature rules built on them are portable
// code; only the instructions that read the registers are behind this interface.
#include <cstdint>
#include <optional>

namespace pm {

struct CpuRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;

  bool operator==(const CpuRegisters&) const = default;
};

class CpuIdSource {
 public:
  virtual ~CpuIdSource() = default;
  // CPUID of a leaf and subleaf; all zero on a processor without the instruction.
  virtual CpuRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) const = 0;
  // XGETBV of an extended control register; nothing when it cannot be read (the system has
  // not enabled XSAVE).
  virtual std::optional<std::uint64_t> xgetbv(std::uint32_t index) const = 0;
};

}  // namespace pm
