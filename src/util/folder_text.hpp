#pragma once
// The test every folder the player picks passes before anything is created or stored there.
#include <string_view>

#include "util/result.hpp"

namespace pm {

// The refusal of a chosen folder whose text holds a control character (U+0000 to U+001F,
// U+007F to U+009F): such a name cannot be shown or typed back, yet the system would create
// it and the launcher keep it.
inline constexpr std::string_view kFolderControlCharText =
    "the folder's path holds a control character: nothing was changed";

// The refusal of a chosen path that the page sent with an unpaired UTF-16 surrogate
// ("\ud800" in JSON): a Windows name may hold one, but no UTF-8 text, which the launcher
// keeps its paths in, can spell it.
inline constexpr std::string_view kFolderNotUnicodeText =
    "the folder's path holds a character that is not valid Unicode: nothing was changed";

// kFolderControlCharText when the chosen folder's text holds a control character.
Status check_folder_text(std::string_view folder);

}  // namespace pm
