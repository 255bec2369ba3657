#include "runtime/providers_d3d12.hpp"

#include <chrono>

#include "archive/zip_entry_reader.hpp"
#include "net/clients.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"

namespace pm {

namespace {

constexpr std::chrono::seconds kPackageRequestTimeout{120};

// Keeps the body in memory up to the limit; one byte more fails the request.
BodySink capped_body(std::string& body) {
  return [&body](std::string_view chunk) -> Status {
    if (chunk.size() > kRuntimePackageLimit - body.size()) {
      return fail(std::string(kRuntimeDownloadTooLarge));
    }
    body.append(chunk);
    return {};
  };
}

std::string gallery_status_text(long status) {
  const std::string_view reason = standard_reason(status);
  return "NuGet answered " + std::to_string(status) + " " +
         (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

}  // namespace

std::string d3d12_package_address(std::string_view version) {
  return "https://" + std::string(kPackageGalleryHost) + std::string(kD3d12PackagePath) +
         std::string(version);
}

Result<std::string> fetch_runtime_package(HttpClient& client, std::string_view address,
                                          std::string_view package_sha256) {
  // Only the one package the repair restores: this is no general downloader.
  if (address != d3d12_package_address(kD3d12RepairVersion)) {
    return fail(std::string(kReinstallText));
  }
  // Without a data folder the package is still downloaded, just not kept.
  const auto cache = downloads_dir();
  if (cache) {
    if (auto kept = read_cached_download(*cache, package_sha256)) return std::move(*kept);
  }
  std::string body;
  GetOptions options;
  options.timeout = kPackageRequestTimeout;
  auto head = client.get(std::string(address), capped_body(body), options);
  if (!head) return fail(head.error());
  if (!sha256_matches(package_sha256, body)) {
    return fail("official runtime download failed SHA-256 verification");
  }
  if (cache) store_cached_download(*cache, package_sha256, body);
  return body;
}

Result<std::string> install_agility_core(std::string_view package, std::string_view package_sha256,
                                         std::string_view library_sha256) {
  if (!sha256_matches(package_sha256, package)) {
    return fail("Microsoft's package is not the expected one: nothing was installed");
  }
  auto reader = ZipEntryReader::open_bytes(package);
  if (!reader) return fail(reader.error());
  auto library = reader->read_entry(kD3d12LibraryEntry, kAgilityLibraryLimit);
  if (!library) return fail(library.error());
  if (!sha256_matches(library_sha256, *library)) {
    return fail("D3D12Core.dll is not the expected one: nothing was installed");
  }
  return std::move(*library);
}

Status install_d3d12_provider(const std::filesystem::path& version_folder) {
  auto client = download_client();
  if (!client) return fail(client.error());
  std::string body;
  GetOptions options;
  options.check_status = false;
  options.on_head = [](const ResponseHead& head) -> Status {
    if (head.status < 200 || head.status > 299) return fail(gallery_status_text(head.status));
    return {};
  };
  // The gallery's answer is held in memory; a server that never stops must not fill it.
  auto head =
      (*client)->get(d3d12_package_address(kD3d12ProviderVersion), capped_body(body), options);
  if (!head) return fail(head.error());
  const RuntimePins& pins = runtime_pins();
  auto library = install_agility_core(body, pins.d3d12_provider_package_sha256,
                                      pins.d3d12_provider_library_sha256);
  if (!library) return fail(library.error());
  // A temporary name of this call's own beside the target, never a link on the way.
  return place_runtime_file(version_folder, kD3d12Target, *library, true);
}

}  // namespace pm
