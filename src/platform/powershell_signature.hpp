#pragma once
// The signature check as Windows PowerShell answers it: Get-AuthenticodeSignature run by the
// system's own powershell.exe, the file's path handed over in an environment variable so that
// no name can change what the script does.
#include <filesystem>
#include <string_view>

#include "platform/elevation.hpp"
#include "platform/processes.hpp"

namespace pm {

inline constexpr std::string_view kSignatureCheckFileVariable = "PELLMAR_CHECK_FILE";
inline constexpr std::string_view kSignatureCheckScript =
    "$s = Get-AuthenticodeSignature -LiteralPath $env:PELLMAR_CHECK_FILE; if ($s.Status -eq "
    "'Valid' -and $s.SignerCertificate.Subject -match '(^|, )O=Microsoft Corporation(,|$)') { "
    "exit 0 } else { exit 1 }";

class PowerShellSignatureCheck : public SignatureCheck {
 public:
  // `powershell` is Windows PowerShell's program (System32\WindowsPowerShell\v1.0).
  PowerShellSignatureCheck(ProcessLauncher& launcher, std::filesystem::path powershell)
      : launcher_(launcher), powershell_(std::move(powershell)) {}

  // True when the script ends with 0 in time; a check still running at the limit is ended.
  bool signed_by_microsoft(const std::filesystem::path& file,
                           std::chrono::milliseconds limit) override;

 private:
  ProcessLauncher& launcher_;
  std::filesystem::path powershell_;
};

}  // namespace pm
