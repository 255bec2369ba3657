#include "platform/held_file.hpp"

#include "platform/windows/win_text.hpp"

namespace pm {
namespace {
HANDLE handle_of(HeldFile::Handle handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
  // Others may read the file while it is held, but neither change, rename nor delete it.
  // The reparse point itself is opened, so that a link is seen as one and refused.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(windows::last_error_text());
  HeldFile held(reinterpret_cast<Handle>(file));
  if (auto refusal = windows::link_refusal(file); !refusal.empty()) return fail(std::move(refusal));
  return held;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

HeldFile::~HeldFile() { close(); }

void HeldFile::close() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
  handle_ = kNoHandle;
}

Result<std::string> HeldFile::read_all() {
  if (handle_ == kNoHandle) return fail(windows::win_error_text(ERROR_INVALID_HANDLE));
  std::string bytes;
  char buffer[64 * 1024];
  for (std::uint64_t at = 0;;) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xffffffff);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), buffer, sizeof buffer, &got, &where)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_HANDLE_EOF) return bytes;
      return fail(windows::win_error_text(error));
    }
    if (got == 0) return bytes;
    bytes.append(buffer, got);
    at += got;
  }
}

}  // namespace pm
