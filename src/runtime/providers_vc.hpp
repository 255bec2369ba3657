#pragma once
// The Visual C++ runtime: when a version's folder and the system folder both lack it,
// Microsoft's redistributable installer is downloaded, proven unchanged on disk and signed by
// Microsoft, and run elevated and quietly. The elevated start serves other tools too.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kMicrosoftShortLinkHost = "aka.ms";
inline constexpr std::string_view kMicrosoftDomain = "microsoft.com";
inline constexpr std::string_view kVcInstallerPath = "/vs/17/release/vc_redist.x64.exe";
inline constexpr std::string_view kVcInstallerArguments = "/install /quiet /norestart";
inline constexpr std::uint64_t kVcInstallerLimit = 64ull << 20;
// Windows PowerShell can take a while to start cold; a check that has not answered by then
// will not, and counts as no signature.
inline constexpr std::chrono::seconds kSignatureCheckLimit{120};

// "https://aka.ms/vs/17/release/vc_redist.x64.exe"
std::string vc_installer_address();

// The address a download may end on: HTTPS, and the short-link host itself or a host below
// Microsoft's main domain (not the bare domain).
bool vc_download_address_allowed(const std::string& url);

// Succeeds at once when the runtime is present in the version folder or the system folder.
Status install_vc_runtime(const std::filesystem::path& version_folder, HttpClient& client);

// The file carries a valid signature of Microsoft Corporation (bounded in time).
bool verify_microsoft_signature(const std::filesystem::path& file);

// Starts the program elevated and waits for it: its exit code, or "cancelled", "the program
// did not start" or the system's text. Blocking.
Result<int> run_elevated(const std::filesystem::path& program, const std::string& arguments);

}  // namespace pm
