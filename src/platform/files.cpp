// The parts of the file functions that every platform shares, built on its primitives.
#include "platform/files.hpp"

#include <map>

#include "util/sha256.hpp"

namespace pm {

namespace {
using ReadMemo = std::map<std::filesystem::path, Result<std::optional<std::string>>>;
// Null while no scope lives on this thread; being thread-local, the map needs no lock.
thread_local ReadMemo* g_read_memo = nullptr;
}  // namespace

FileReadOnce::FileReadOnce() {
  // A nested scope shares the outer map and leaves outermost_ false, so its destructor frees
  // nothing.
  if (g_read_memo != nullptr) return;
  g_read_memo = new ReadMemo();
  outermost_ = true;
}

FileReadOnce::~FileReadOnce() {
  if (!outermost_) return;
  delete g_read_memo;
  g_read_memo = nullptr;
}

const Result<std::optional<std::string>>* FileReadOnce::recalled(
    const std::filesystem::path& path) {
  if (g_read_memo == nullptr) return nullptr;
  const auto found = g_read_memo->find(path);
  // The pointer leads into the map itself; adding other paths does not move it, but it dies with
  // the outermost scope.
  return found == g_read_memo->end() ? nullptr : &found->second;
}

void FileReadOnce::remember(const std::filesystem::path& path,
                            const Result<std::optional<std::string>>& read) {
  // Failures are stored like contents; outside a scope the call does nothing.
  if (g_read_memo != nullptr) g_read_memo->insert_or_assign(path, read);
}

Result<std::string> file_sha256_hex(const std::filesystem::path& path) {
  Sha256 hasher;
  auto read = read_file_pieces(path, std::size_t{1} << 20,
                               [&](std::string_view piece) { hasher.update(piece); });
  // After a failed read the partly fed hash is dropped.
  if (!read) return fail(read.error());
  return hasher.finish_hex();
}

}  // namespace pm
