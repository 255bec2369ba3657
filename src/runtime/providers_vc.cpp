/*
 * Makes sure the Visual C++ runtime is there by downloading Microsoft's installer and running it
 * elevated. The bytes go from memory into a new private folder, are read back and compared through
 * a held file, and must carry Microsoft's signature before anything runs. The order matters: the
 * hold is taken before the checks and lasts until the installer has ended. A failure at any point
 * comes back as an error, and the work folder is removed whether or not the run succeeded.
 */
#include "runtime/providers_vc.hpp"

#include <random>
#include <system_error>

#include "net/url.hpp"
#include "platform/files.hpp"
#include "platform/held_file.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "runtime/providers.hpp"
#include "tasks/task_runner.hpp"
#include "util/os_error.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kInstallerRequestTimeout{180};
constexpr std::string_view kInstallerName = "vc_redist.x64.exe";
constexpr std::string_view kPrefix = "Visual C++: ";

std::string prefixed(std::string_view text) { return std::string(kPrefix) + std::string(text); }

// Any code outside these three is reported as a failure with its number.
bool is_success_code(int code) { return code == 0 || code == 1638 || code == 3010; }

fs::path temporary_folder() {
  if (auto folder = services().env->known_folder(KnownFolder::Temporary)) return *folder;
  std::error_code ec;
  return fs::temp_directory_path(ec);
}

std::string random_hex() {
  std::random_device device;
  // Two draws fill the 64 bits, and the loop below writes them four at a time from the top, always
  // 16 digits with leading zeros kept: a value of 0x1f ends in "1f" after 14 zeros.
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kDigits[(value >> shift) & 0xf]);
  return text;
}

// A folder nobody else has made or can guess, readable and writable by this user only: it
// becomes the elevated installer's working folder.
Result<fs::path> create_work_folder() {
  const fs::path base = temporary_folder();
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail(os_error_text(ec));
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path folder =
        base / ("pellmar-vcredist-" + std::to_string(current_process_id()) + "-" + random_hex());
    // False without an error means that the folder already exists. It is never adopted, since
    // someone else may own it; the next attempt draws a new name, up to eight times.
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      return folder;
    }
    if (ec && ec != std::errc::file_exists) return fail(os_error_text(ec));
  }
  return fail(os_error_text(std::errc::file_exists));
}

Result<std::string> download_installer(HttpClient& client) {
  std::string body;
  GetOptions options;
  options.timeout = kInstallerRequestTimeout;
  options.on_head = [](const ResponseHead& head) -> Status {
    // The address in the response head is tested, not the one asked for, because the short link
    // redirects elsewhere.
    if (!vc_download_address_allowed(head.url))
      return fail(prefixed("unexpected download address"));
    return {};
  };
  auto head = client.get(
      vc_installer_address(),
      [&](std::string_view chunk) -> Status {
        // Written as a subtraction so that the sum cannot overflow; the body never exceeds the
        // limit, so the difference cannot wrap. With a limit of 100 and 90 bytes held, a chunk of
        // 10 passes and one of 11 fails the request.
        if (chunk.size() > kVcInstallerLimit - body.size()) {
          return fail(prefixed("download exceeds the size limit"));
        }
        body.append(chunk);
        return {};
      },
      options);
  if (!head) return fail(head.error());
  return body;
}

Status write_installer(const fs::path& program, std::string_view bytes) {
  auto file = OutputFile::create_new(program);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes); !written) return written;
  // The result of closing counts too: the installer is not run if the close fails.
  return file->close();
}

// From the written file to the elevated run; the work folder goes when this returns.
Status check_and_run(const fs::path& program, const std::string& downloaded) {
  // Held until the installer has ended, so the file run is the file checked.
  auto held = HeldFile::open(program);
  if (!held) return fail(held.error());
  auto on_disk = held->read_all();
  if (!on_disk) return fail(on_disk.error());
  if (*on_disk != downloaded) {
    return fail(prefixed("the downloaded installer changed on disk: nothing was run"));
  }
  if (!verify_microsoft_signature(program)) {
    return fail(prefixed("the download is not signed by Microsoft: nothing was run"));
  }
  const Result<int> ran =
      run_blocking([&] { return run_elevated(program, std::string(kVcInstallerArguments)); });
  if (!ran) return fail(prefixed(ran.error()));
  if (!is_success_code(*ran)) {
    return fail(prefixed("the installer ended with code " + std::to_string(*ran)));
  }
  return {};
}

}  // namespace

std::string vc_installer_address() {
  return "https://" + std::string(kMicrosoftShortLinkHost) + std::string(kVcInstallerPath);
}

bool vc_download_address_allowed(const std::string& url) {
  const auto parts = split_url(url);
  if (!parts || parts->scheme != "https") return false;
  if (parts->host == kMicrosoftShortLinkHost) return true;
  // The leading dot makes the match end at a label border. For a domain "example.com",
  // "a.example.com" passes, while "aexample.com" and the bare "example.com" do not.
  const std::string below = "." + std::string(kMicrosoftDomain);
  return parts->host.size() > below.size() && parts->host.ends_with(below);
}

Status install_vc_runtime(const fs::path& version_folder, HttpClient& client) {
  // A copy in either place, the version's folder or the system's, is enough, and then nothing is
  // downloaded.
  if (vc_runtime_present(version_folder) || vc_runtime_present(system32_dir())) return {};
  auto downloaded = download_installer(client);
  if (!downloaded) return fail(downloaded.error());
  auto folder = create_work_folder();
  if (!folder) return fail(folder.error());
  const fs::path program = *folder / kInstallerName;
  Status outcome = write_installer(program, *downloaded);
  // The held file is released when this call returns, before the folder around it is removed.
  if (outcome) outcome = check_and_run(program, *downloaded);
  (void)remove_tree(*folder);
  return outcome;
}

bool verify_microsoft_signature(const fs::path& file) {
  return services().signatures->signed_by_microsoft(file, kSignatureCheckLimit);
}

Result<int> run_elevated(const fs::path& program, const std::string& arguments) {
  return services().elevation->run_elevated(program, arguments);
}

}  // namespace pm
