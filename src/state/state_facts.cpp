/*
 * Keeps one process-wide pointer to the installed facts and hands out a constant fallback object
 * while that pointer is null. The store releases and the load acquires, so a thread that sees the
 * pointer also sees the object as it was before installation.
 */
#include "state/state_facts.hpp"

#include <atomic>

namespace pm {
namespace {

class UnknownFacts final : public StateFacts {
 public:
  bool pwsh_found() const override { return false; }
  std::string nvidia_generation(const std::vector<GpuAdapter>&) const override { return "other"; }
  bool nv_profile_supported(const std::filesystem::path&) const override { return false; }
  std::string dlss_state(const std::filesystem::path&) const override { return "missing"; }
  std::optional<bool> displays_hdr_state() const override { return std::nullopt; }
};

const UnknownFacts g_unknown;
std::atomic<const StateFacts*> g_installed{nullptr};

}  // namespace

const StateFacts& state_facts() {
  const StateFacts* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : g_unknown;
}

void set_state_facts(const StateFacts* facts) {
  g_installed.store(facts, std::memory_order_release);
}

}  // namespace pm
