#pragma once
// A Windows command line is one text that the child splits into its arguments again, by the
// rules of the C runtime's startup code. This writes a program and its arguments so that the
// child gets back exactly these arguments, one each; no shell ever reads the line. Portable
// text code: the Windows process start uses it on its UTF-16 texts, tests on UTF-8.
#include <span>
#include <string>
#include <string_view>

namespace pm {

// Appends one argument: as it stands when it holds no blank, tab, line end or quote (and is
// not empty), else in quotes, with each quote and the backslashes before a quote or before
// the closing quote doubled in the way the runtime undoes.
template <class Char>
void append_windows_arg(std::basic_string<Char>& line, std::basic_string_view<Char> arg) {
  const auto needs_quotes = [&] {
    if (arg.empty()) return true;
    for (Char c : arg) {
      if (c == Char(' ') || c == Char('\t') || c == Char('\n') || c == Char('\v') || c == Char('"'))
        return true;
    }
    return false;
  };
  if (!needs_quotes()) {
    line.append(arg);
    return;
  }
  line.push_back(Char('"'));
  std::size_t backslashes = 0;
  for (Char c : arg) {
    if (c == Char('\\')) {
      ++backslashes;
      continue;
    }
    if (c == Char('"')) {
      line.append(backslashes * 2 + 1, Char('\\'));
    } else {
      line.append(backslashes, Char('\\'));
    }
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, Char('\\'));
  line.push_back(Char('"'));
}

// The program in quotes (the runtime reads the program name up to the next quote, without
// escapes; a Windows file name holds no quote), then each argument after one blank.
template <class Char>
std::basic_string<Char> windows_command_line(std::basic_string_view<Char> program,
                                             std::span<const std::basic_string<Char>> args) {
  std::basic_string<Char> line;
  line.push_back(Char('"'));
  line.append(program);
  line.push_back(Char('"'));
  for (const auto& arg : args) {
    line.push_back(Char(' '));
    append_windows_arg<Char>(line, arg);
  }
  return line;
}

}  // namespace pm
