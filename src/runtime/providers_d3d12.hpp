#pragma once
// Microsoft's Direct3D 12 Agility library (D3D12Core.dll) from its package on the public
// package gallery: the repair's pinned package (kept in the downloads cache) and the one the
// provider install puts into a version.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kPackageGalleryHost = "www.nuget.org";
inline constexpr std::string_view kD3d12PackagePath = "/api/v2/package/Microsoft.Direct3D.D3D12/";
inline constexpr std::string_view kD3d12RepairVersion = "1.620.2";
inline constexpr std::string_view kD3d12ProviderVersion = "1.614.1";
inline constexpr std::string_view kD3d12LibraryEntry = "build/native/bin/x64/D3D12Core.dll";
inline constexpr std::string_view kD3d12Target = "D3D12/D3D12Core.dll";
// The most of a package that is downloaded, and of its library that is read.
inline constexpr std::uint64_t kRuntimePackageLimit = 128ull << 20;
inline constexpr std::uint64_t kAgilityLibraryLimit = 16ull << 20;
inline constexpr std::string_view kRuntimeDownloadTooLarge =
    "runtime download exceeds the size limit";

// "https://<gallery>/api/v2/package/Microsoft.Direct3D.D3D12/<version>"
std::string d3d12_package_address(std::string_view version);

// The repair's package: from the downloads cache, else downloaded (120 s, 128 MiB at most),
// checked and kept in the cache. Any other address is refused with the reinstall text.
Result<std::string> fetch_runtime_package(HttpClient& client, std::string_view address,
                                          std::string_view package_sha256);

// The library out of the package, once the package and the library match their digests.
Result<std::string> install_agility_core(std::string_view package, std::string_view package_sha256,
                                         std::string_view library_sha256);

// The provider install's package, always downloaded, its library written over the version's
// D3D12\D3D12Core.dll.
Status install_d3d12_provider(const std::filesystem::path& version_folder);

}  // namespace pm
