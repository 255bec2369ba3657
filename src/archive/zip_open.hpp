#pragma once
// Opening an archive with libzip, from a file or from memory, for the archive layer's own
// readers. Not for use outside src/archive.
#include <zip.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::zip_detail {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct OpenError {
  int zip_code = 0;     // ZIP_ER_*
  int system_code = 0;  // errno where the failure was the system's
  std::string text;     // libzip's description
};

// Where an archive comes from; a reader thread opens a handle of its own from it.
struct ArchiveOrigin {
  const std::filesystem::path* file = nullptr;  // or
  std::string_view bytes;                       // held by the caller while handles live
};

// `thorough` also makes the checks of `check_opened`, as the first opening of an archive must;
// a further handle on the same, unchanged archive (another reader thread's) may skip that
// repeated work.
std::expected<ZipHandle, OpenError> open_zip(const ArchiveOrigin& origin, bool thorough = true);

// The archive is opened as its central directory says, without libzip's comparison of every
// local header with the directory (ZIP_CHECKCONS): that comparison is stricter than the format
// and refuses sound archives of common archivers (local headers with a data descriptor that
// give the uncompressed size but no CRC, ZIP64 local headers that need a later version than
// their directory record says). What the archive must still be is checked here: no two entries
// of one name (libzip's ZIP_ER_EXISTS, which it only refuses along with that comparison), and
// at the offset that each record of the launcher's own reading of the directory gives, a local
// header under the record's name, of its length (ZIP_ER_INCONS otherwise), in every directory
// that libzip could take and that reads as the one libzip read. Where a directory that libzip
// could take is not read here (one larger than any the launcher takes, more end records than
// an archive has), or none reads as libzip's, the archive is refused as inconsistent too. Each
// entry's CRC and size are checked while it is read. Nothing when all is well.
std::optional<OpenError> check_opened(zip_t* archive, const ArchiveOrigin& origin);

// An entry that a system made as a link: a Unix link mode, or the reparse-point attribute of
// an archive made on Windows (links and junctions).
bool is_link_entry(zip_t* archive, zip_uint64_t index);

// Why an archive that libzip would not open is refused for its names: two entries of one name
// (libzip's "File already exists"), a name flagged as UTF-8 that holds a control character,
// which libzip takes for an inconsistent archive although nothing else is wrong with it, or a
// name flagged as UTF-8 that is not (a lone continuation byte, a cut sequence), which libzip
// refuses as inconsistent too and is damage of that name. Nothing when the failure is another
// one.
enum class NameRefusal { SameName, ControlCharacter, DamagedName };
std::optional<NameRefusal> open_refusal(int zip_code, const ArchiveOrigin& origin);

// Every entry's name as the checks of names must see it, in index order: the stored bytes as
// they are when the entry is flagged as UTF-8 (or is plain ASCII), else decoded from code
// page 437 as `flags` asks (ZIP_FL_ENC_STRICT, or 0 for libzip's guess, which takes a name
// that is valid UTF-8 as written), except that every byte below 0x80 keeps its ASCII meaning.
// libzip draws the control bytes of an unflagged name as pictures (0x01 as U+263A), and it
// turns a NUL inside any name into a blank; the names here keep both as the bytes they are,
// read from the central directory itself, so that the checks of names refuse them. Nothing
// at an index whose name is damaged: flagged as UTF-8 but not valid UTF-8 (an overlong form, a
// surrogate, beyond U+10FFFF), or not what libzip read for that entry.
std::vector<std::optional<std::string>> entry_names(zip_t* archive, const ArchiveOrigin& origin,
                                                    zip_flags_t flags);

// libzip's text for an archive that contradicts itself, which a damaged name is.
std::string inconsistent_text();

}  // namespace pm::zip_detail
