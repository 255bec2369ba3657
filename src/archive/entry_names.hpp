#pragma once
// The one test of a ZIP entry's name before anything is written for it: every archive the
// launcher unpacks (engine versions, saved games) goes through it, so that an archive can only
// ever create files and folders inside its destination, under names that Windows keeps as
// they are written.
#include <optional>
#include <string>
#include <string_view>

namespace pm {

// The entry's place inside the destination as components joined by "/", or nothing when the
// name may not be unpacked: empty, not valid UTF-8, a control character (NUL and the rest of
// C0, DEL, C1), a leading "/" or "\" (root, network and device paths), a ":" anywhere (drive
// letters, alternate streams), a ".." component, a component that ends in a dot or a blank
// (Windows drops those, so two names would land on one file), or a component that Windows
// reads as a device (CON, NUL, COM1, ...). "/" and "\" both separate; "." and empty components
// count nothing. A folder entry may come out empty (the destination itself).
std::optional<std::string> enclosed_entry_name(std::string_view name);

// CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9, CONIN$, CONOUT$, in any letter case, also
// with an extension or trailing blanks before it ("nul.txt", "CON .log").
bool is_device_name(std::string_view component);

}  // namespace pm
