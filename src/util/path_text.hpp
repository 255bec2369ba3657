#pragma once
// The only crossing between paths and text. Interfaces speak UTF-8; on Windows a path's
// narrow string() is in the ANSI code page, so it is never used for text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pm {

// The path as UTF-8. On Windows an unpaired surrogate, which UTF-8 cannot spell, becomes
// U+FFFD (the library's own conversion would throw); on Linux the bytes are the name's own.
std::string utf8_of(const std::filesystem::path& path);
// The same with anything that is not valid Unicode replaced by U+FFFD, for names that go
// into records and archives (a file name on Linux is any bytes, on Windows any UTF-16).
std::string lossy_utf8_of(const std::filesystem::path& path);
// The text when it spells the name exactly; nothing for a name that is not valid Unicode,
// which no text can name again (for names read from disk that are joined to a folder later).
std::optional<std::string> exact_utf8_of(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

// The kind of the entry at the path itself, never of what a link points at: a symbolic link,
// and on Windows a junction or any other reparse point that stands for another name, is a
// symlink (the library's own link tests cannot tell those on every system). A missing
// entry is not_found with `ec` set to no_such_file_or_directory. Each platform library
// defines it.
std::filesystem::file_type entry_type(const std::filesystem::path& path, std::error_code& ec);
// The same for an entry of a folder listing, for walks: where the listing told the kind (Linux),
// it is answered from that, without asking the system again.
std::filesystem::file_type entry_type(const std::filesystem::directory_entry& entry,
                                      std::error_code& ec);

// A regular file reached without following a link at the path itself.
bool is_plain_file(const std::filesystem::path& path);
// A folder reached without following a link at the path itself.
bool is_plain_folder(const std::filesystem::path& path);
// Whether anything at all is at the path, a link (also one whose target is gone) included.
bool path_is_taken(const std::filesystem::path& path);
// Something stands at the path, a link counting as itself; an entry that cannot be asked
// about counts as there (unlike path_is_taken), so callers never place over it.
bool exists_no_follow(const std::filesystem::path& path);

}  // namespace pm
