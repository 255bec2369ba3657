#include "launch/readiness.hpp"

#include "net/clients.hpp"
#include "state/versions.hpp"
#include "runtime/pwsh.hpp"
#include "state/gpu.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// --- Where the runtime repair plugs in. The runtime components bring the private PowerShell
// install, the completeness check and the repair of a version's runtime files; until they
// land, PowerShell 7 is only looked for, every version's runtime counts as complete, and a
// repair, should one be asked for, answers that it cannot run yet. ---

Status ensure_pwsh_present() {
  if (!find_pwsh()) return fail("PowerShell 7 is required");
  return {};
}

bool runtime_check_incomplete(std::string_view, const fs::path&, std::string_view) { return false; }

Status repair_runtime_files(std::string_view, const fs::path&, std::string_view, HttpClient&) {
  return fail("the runtime repair is not available yet");
}

// --- End of the runtime's place. ---

}  // namespace

bool runtime_files_incomplete(std::string_view tag, const fs::path& version_folder,
                              std::string_view vendor) {
  return runtime_check_incomplete(tag, version_folder, vendor);
}

Result<bool> ensure_version_ready(std::string_view tag) {
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  if (auto pwsh = ensure_pwsh_present(); !pwsh) return fail(pwsh.error());
  const std::string vendor = effective_gpu_vendor();
  if (!runtime_files_incomplete(tag, version->folder, vendor)) return false;
  auto client = download_client();
  if (!client) return fail(client.error());
  if (auto repaired = repair_runtime_files(tag, version->folder, vendor, **client); !repaired)
    return fail(repaired.error());
  return true;
}

}  // namespace pm
