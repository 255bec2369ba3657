/*
 * Turns the answer of has_control_char into a Status that carries the fixed refusal text.
 */
#include "util/folder_text.hpp"

#include <string>

#include "util/unicode_text.hpp"

namespace pm {

Status check_folder_text(std::string_view folder) {
  if (has_control_char(folder)) return fail(std::string(kFolderControlCharText));
  return {};
}

}  // namespace pm
