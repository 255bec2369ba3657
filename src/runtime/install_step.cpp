#include "runtime/install_step.hpp"

#include "net/clients.hpp"
#include "releases/install.hpp"
#include "releases/progress.hpp"
#include "runtime/providers.hpp"
#include "runtime/pwsh.hpp"
#include "state/gpu.hpp"
#include "state/version_tags.hpp"

namespace pm {
namespace fs = std::filesystem;
namespace {

// PowerShell 7 for the version's scripts, then the version's runtime files. A failed repair
// fails the install only for versions from v2.2.0 on; older ones start without it.
Status put_runtime_in_place(const std::string& tag, const fs::path& version_folder,
                            EventSink& events) {
  if (auto pwsh = ensure_pwsh_installed(); !pwsh) return fail(pwsh.error());
  if (!version_runtime_needs_repair(tag, version_folder, effective_gpu_vendor())) return {};
  emit_progress(events, kInstallProgressEvent, {tag, "extract", 0, 1});
  auto client = download_client();
  if (!client) return fail(client.error());
  const Status repaired =
      repair_runtime_providers(**client, tag, version_folder, effective_gpu_vendor());
  if (!repaired && tag_at_least(tag, 2, 2, 0)) return repaired;
  return {};
}

}  // namespace

void install_runtime_install_step() { set_version_runtime_step(&put_runtime_in_place); }

}  // namespace pm
