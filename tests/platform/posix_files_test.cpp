#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_calls.hpp"
#include "platform/files.hpp"
#include "platform/folder_lock.hpp"
#include "platform/held_file.hpp"
#include "platform/posix/posix_platform.hpp"
#include "support/data_folder.hpp"
#include "support/fifo.hpp"
#include "support/os_texts.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// What a reader answers: its bytes or its error.
using Read = std::function<Result<std::string>(const fs::path&)>;

const std::vector<std::pair<std::string, Read>>& readers() {
  static const std::vector<std::pair<std::string, Read>> all = {
      {"read_whole_file", [](const fs::path& p) { return read_whole_file(p); }},
      {"read_file_if_present",
       [](const fs::path& p) -> Result<std::string> {
         auto read = read_file_if_present(p);
         if (!read) return fail(read.error());
         return read->value_or("<absent>");
       }},
      {"read_file_pieces",
       [](const fs::path& p) -> Result<std::string> {
         std::string bytes;
         auto read = read_file_pieces(p, 3, [&](std::string_view piece) { bytes += piece; });
         if (!read) return fail(read.error());
         return bytes;
       }},
      {"read_file_tail",
       [](const fs::path& p) -> Result<std::string> {
         auto read = read_file_tail(p, 1 << 20);
         if (!read) return fail(read.error());
         return read->bytes;
       }},
      {"read_file_range",
       [](const fs::path& p) -> Result<std::string> {
         std::string bytes(1 << 10, '\0');
         auto read = read_file_range(p, 0, bytes);
         if (!read) return fail(read.error());
         bytes.resize(*read);
         return bytes;
       }},
      {"file_sha256_hex", [](const fs::path& p) { return file_sha256_hex(p); }},
      {"HeldFile",
       [](const fs::path& p) -> Result<std::string> {
         auto held = HeldFile::open(p);
         if (!held) return fail(held.error());
         return held->read_all();
       }},
  };
  return all;
}

// A FIFO (no program writes to it) or a device in a file's place is refused by every reader at
// once; before, the open of the FIFO waited for a writer that never came.
TEST(PosixFiles, EveryReaderRefusesAFifoOrADeviceWithoutWaiting) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "x-runtime.log";
  ASSERT_TRUE(test::make_fifo(fifo));
  const std::vector<fs::path> entries = {fifo, "/dev/null", "/dev/zero"};
  for (const auto& [name, read] : readers()) {
    for (const fs::path& entry : entries) {
      Result<std::string> answer = std::string();
      EXPECT_TRUE(test::returns_without_a_writer({fifo}, [&] { answer = read(entry); }))
          << name << " waited on " << entry;
      EXPECT_EQ(answer, std::unexpected(std::string(kNotPlainFileText))) << name << " " << entry;
    }
  }
}

// A plain file reads as before, a link to one as the file (except where links are refused), and
// a folder is the system's error, never empty content.
TEST(PosixFiles, PlainFilesReadAndFoldersAreTheSystemsError) {
  test::TempDir dir;
  test::DataFolder::write_file(dir.path() / "file", "plain bytes");
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  for (const auto& [name, read] : readers()) {
    const bool digest = name == "file_sha256_hex";
    EXPECT_EQ(read(dir.path() / "file").value_or("<error>"),
              digest ? sha256_hex("plain bytes") : "plain bytes")
        << name;
    const auto linked = read(dir.path() / "link");
    if (name == "HeldFile") {
      EXPECT_EQ(linked, std::unexpected(os_error_text(ELOOP)));
    } else {
      EXPECT_EQ(linked.value_or("<error>"), digest ? sha256_hex("plain bytes") : "plain bytes")
          << name;
    }
    EXPECT_EQ(read(dir.path()), std::unexpected(test::folder_opened_as_file_text())) << name;
  }
}

// Where the no-replace rename is missing, the file takes the new name by a second link, and
// its old name goes; a new name that is taken (a dangling link too) leaves both as they were.
TEST(PosixFiles, TheRenameByLinkMovesTheFileAndKeepsWhatIsTaken) {
  test::TempDir dir;
  const fs::path from = dir.path() / "staging";
  const fs::path to = dir.path() / "final";
  const fs::path theirs = dir.path() / "theirs";
  const fs::path dangling = dir.path() / "dangling";
  test::DataFolder::write_file(from, "mine");
  test::DataFolder::write_file(theirs, "theirs");
  fs::create_symlink(dir.path() / "nowhere", dangling);
  for (const auto& taken : {theirs, dangling}) {
    EXPECT_EQ(posix::rename_file_by_link(from, taken), Result<bool>(false)) << taken;
    EXPECT_EQ(read_whole_file(from).value_or(""), "mine") << taken;
  }
  EXPECT_EQ(read_whole_file(theirs).value_or(""), "theirs");
  EXPECT_TRUE(fs::is_symlink(dangling));

  EXPECT_EQ(posix::rename_file_by_link(from, to), Result<bool>(true));
  EXPECT_EQ(read_whole_file(to).value_or(""), "mine");
  EXPECT_FALSE(path_is_taken(from));
  EXPECT_EQ(fs::hard_link_count(to), 1u);
}

// A file system that answers these for the no-replace rename and for a second link.
class RenameAndLinkAnswer : public FileCalls {
 public:
  RenameAndLinkAnswer(int rename_error, int link_error)
      : rename_error_(rename_error), link_error_(link_error) {}
  int rename_no_replace(const fs::path&, const fs::path&) override { return rename_error_; }
  int link(const fs::path&, const fs::path&) override { return link_error_; }

 private:
  int rename_error_;
  int link_error_;
};

// Where the system has neither (exFAT through FUSE: EINVAL, then EPERM), the file is placed
// under the lock of its new name's placement lock file: it takes only a free name, never one
// another writer is placing a file under, and the lock file goes with the placement. Any other
// failure of the two calls is the answer.
TEST(PosixFiles, WithoutANoReplaceRenameOrLinksTheFileIsPlacedUnderTheLockOfItsName) {
  const struct Case {
    int rename_error;
    int link_error;
    std::optional<std::string> error;
  } cases[] = {
      {EINVAL, EPERM, std::nullopt},
      {ENOSYS, EOPNOTSUPP, std::nullopt},
      {EINVAL, ENOSYS, std::nullopt},
      {EINVAL, EACCES, os_error_text(EACCES)},
      {EXDEV, EPERM, os_error_text(EXDEV)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rename_error) + " " + std::to_string(c.link_error));
    test::TempDir dir;
    RenameAndLinkAnswer calls(c.rename_error, c.link_error);
    const ScopedFileCalls scope(calls);
    const fs::path from = dir.path() / "new.part";
    const fs::path to = dir.path() / "new";
    const fs::path lock = dir.path() / "new.lock";
    test::DataFolder::write_file(from, "mine");
    if (c.error) {
      EXPECT_EQ(rename_file_if_free(from, to), fail(*c.error));
      EXPECT_EQ(read_whole_file(from).value_or(""), "mine");
      EXPECT_FALSE(path_is_taken(to));
      continue;
    }
    // Taken: a file, a link that points nowhere, a folder; each stays as it was.
    test::DataFolder::write_file(dir.path() / "file", "theirs");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    fs::create_directory(dir.path() / "folder");
    for (const char* taken : {"file", "dangling", "folder"}) {
      EXPECT_EQ(rename_file_if_free(from, dir.path() / taken), Result<bool>(false)) << taken;
      EXPECT_FALSE(path_is_taken(dir.path() / (std::string(taken) + ".lock"))) << taken;
    }
    EXPECT_EQ(read_whole_file(dir.path() / "file").value_or(""), "theirs");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));

    // Another writer placing a file under that name holds its lock: the name is taken.
    {
      auto held = FolderLock::try_take(dir.path(), "new.lock");
      ASSERT_TRUE(held && *held);
      EXPECT_EQ(rename_file_if_free(from, to), Result<bool>(false));
      EXPECT_FALSE(path_is_taken(to));
      EXPECT_TRUE(path_is_taken(lock));
      (*held)->release_removing(dir.path(), "new.lock");
    }
    EXPECT_EQ(rename_file_if_free(from, to), Result<bool>(true));
    EXPECT_EQ(read_whole_file(to).value_or(""), "mine");
    EXPECT_FALSE(path_is_taken(from));
    EXPECT_FALSE(path_is_taken(lock));

    // A placement that fails leaves no lock file either.
    EXPECT_EQ(rename_file_if_free(from, dir.path() / "other"), fail(os_error_text(ENOENT)));
    EXPECT_FALSE(path_is_taken(dir.path() / "other.lock"));
  }
}

}  // namespace
}  // namespace pm
