/*
 * Supplies the state code with facts from the runtime and display code through an object without
 * data of its own, which forwards each question to a free function.
 */
#include "commands/state_facts_source.hpp"

#include "perf/displays.hpp"
#include "runtime/dlss.hpp"
#include "runtime/nvidia.hpp"
#include "runtime/pwsh.hpp"
#include "state/state_facts.hpp"

namespace pm {
namespace {

class ProductFacts final : public StateFacts {
 public:
  bool pwsh_found() const override { return find_pwsh().has_value(); }
  std::string nvidia_generation(const std::vector<GpuAdapter>& adapters) const override {
    // Without pm:: the name would find this member and call itself.
    return pm::nvidia_generation(adapters);
  }
  bool nv_profile_supported(const std::filesystem::path& port_executable) const override {
    return pm::nv_profile_supported(port_executable);
  }
  std::string dlss_state(const std::filesystem::path& version_folder) const override {
    return dlss_files_state(version_folder, dlss_pack_files());
  }
  std::optional<bool> displays_hdr_state() const override { return pm::displays_hdr_state(); }
};

}  // namespace

void install_state_facts() {
  // Static because its address is handed on and must stay valid after the return.
  static const ProductFacts facts;
  set_state_facts(&facts);
}

}  // namespace pm
