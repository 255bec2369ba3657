/*
 * Turns two task calls into runtime work and their outcomes into JSON. One hands a tag to the
 * runtime check and passes its yes or no on. The other resolves the tag to an installed version
 * first, so an unknown version fails before the library name is looked at, and then picks the FSR
 * or the Direct3D 12 install by that name. Error texts from the steps below reach the caller
 * unchanged.
 */
#include "runtime/providers_commands.hpp"

#include <system_error>

#include "net/clients.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"
#include "runtime/providers_d3d12.hpp"
#include "runtime/providers_repair.hpp"
#include "runtime/pwsh.hpp"
#include "state/gpu.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

// From v2.2.0 on, and for v2.0.0, the FSR files are runtime files the repair restores.
bool fsr_comes_with_repair(std::string_view tag) {
  // v2.0.0 needs its own test because the version test starts at 2.2.0; a v2.1.0 tag fails both.
  return tag == "v2.0.0" || tag_at_least(tag, 2, 2, 0);
}

Status install_fsr(const std::string& tag, const InstalledVersion& version) {
  if (fsr_comes_with_repair(tag)) {
    auto client = download_client();
    if (!client) return fail(client.error());
    // This runs the whole repair for the tag, not just its FSR part, and without the checks
    // ensure_runtime_ready makes first.
    return repair_runtime_providers(**client, tag, version.folder, effective_gpu_vendor());
  }
  if (uses_prepare_script(tag, version.folder, version.script_text)) {
    return fail(
        "AMD's FSR files are missing from this version's folder: uninstall it and install it "
        "again");
  }
  std::error_code ec;
  if (!fs::is_regular_file(version.folder / "scripts" / "INSTALL_AMD_FSR.ps1", ec)) {
    return fail("this version has no AMD SDK installer");
  }
  if (!find_pwsh()) return fail(std::string(kPwshRequired));
  // The version's own installer script fetched from wherever it names; it is not run.
  return fail("\tAMD FSR: " + std::string(kReinstallText));
}

}  // namespace

Result<Json> repair_runtime_command(const Args& args, const CallContext&) {
  auto repaired = ensure_runtime_ready(args.text(0));
  if (!repaired) return fail(repaired.error());
  return Json(*repaired);
}

Result<Json> install_provider_command(const Args& args, const CallContext&) {
  const std::string& tag = args.text(0);
  const std::string& which = args.text(1);
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  Status done;
  if (which == "fsr") {
    done = install_fsr(tag, *version);
  } else if (which == "d3d12") {
    done = install_d3d12_provider(version->folder);
  } else {
    return fail("unknown library");
  }
  if (!done) return fail(done.error());
  return Json(nullptr);
}

}  // namespace pm
