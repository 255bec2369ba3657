/*
 * Tells whether the program listening on a local port is the expected one, and reads processor
 * registers by direct instructions. The port check goes from the IPv4 TCP table to the owning
 * process, then to its image file, which is compared with the expected file. The register reads
 * share no state with it.
 */
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <iphlpapi.h>
#include <winsock2.h>

#include <vector>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

std::optional<std::filesystem::path> image_of(DWORD pid) {
  OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!::QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size)) return std::nullopt;
  buffer.resize(size);
  return std::filesystem::path(buffer);
}

// Compares the files themselves, not the spelling of their paths. An error, such as a missing
// file, counts as different.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

ListenerOwner TcpTableListenerOwners::loopback_listener(
    std::uint16_t port, const std::filesystem::path& program) const {
  if (program.empty()) return ListenerOwner::Other;
  std::vector<unsigned char> table(16 * 1024);
  DWORD size = static_cast<DWORD>(table.size());
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between calls. Each refusal writes the needed size into size for the next
  // round; after four refusals the answer is Unknown.
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size);
    rc =
        ::GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (rc != NO_ERROR) return ListenerOwner::Unknown;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  const DWORD loopback = htonl(INADDR_LOOPBACK);
  bool any = false;
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    // The table keeps ports in network order: 8080 (0x1F90) is stored as 0x901F.
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    // A listener on all addresses also receives loopback connections, so it counts too.
    if (row.dwLocalAddr != loopback && row.dwLocalAddr != INADDR_ANY) continue;
    any = true;
    const auto image = image_of(row.dwOwningPid);
    // Several sockets can match, and Expected needs every one to belong to the program; the first
    // that does not, or cannot be read, settles the answer.
    if (!image) return ListenerOwner::Unknown;
    if (!same_file(*image, program)) return ListenerOwner::Other;
  }
  return any ? ListenerOwner::Expected : ListenerOwner::Other;
}

CpuRegisters NativeCpuId::cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
  CpuRegisters r;
  __asm__ volatile("cpuid"
                   : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
                   : "a"(leaf), "c"(subleaf));
  return r;
}

std::optional<std::uint64_t> NativeCpuId::xgetbv(std::uint32_t index) const {
  // XGETBV faults unless the system has enabled XSAVE (OSXSAVE, leaf 1 ECX bit 27).
  if ((cpuid(1, 0).ecx & (1u << 27)) == 0) return std::nullopt;
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace pm::windows
