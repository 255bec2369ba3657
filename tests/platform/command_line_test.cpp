/*
 * Checks the quoting of Windows command lines by undoing it: arguments are joined by
 * windows_command_line, split again by a model of the runtime's rules, and must come back
 * unchanged. The second test then fixes the exact text for a few simple cases, which a round trip
 * alone would leave open.
 */
#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pm {
namespace {

// How the C runtime of a Windows program splits its command line into arguments.
std::vector<std::string> split_like_the_runtime(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // The program name has simpler rules: quotes only mark its ends and backslashes are ordinary, so
  // it is read apart from the arguments.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) program.push_back(line[i]);
    if (i < line.size()) ++i;
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) program.push_back(line[i]);
  }
  args.push_back(program);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      // Inside quotes a blank is part of the argument; outside it ends it.
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        std::size_t slashes = 0;
        while (i < line.size() && line[i] == '\\') ++slashes, ++i;
        // Backslashes are special only before a quote: each pair gives one. With an odd count the
        // last one makes the quote literal, so five and a quote give two backslashes and a quote;
        // with an even count the quote is left for the next round to open or close.
        if (i < line.size() && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) arg.push_back(line[i++]);  // an escaped quote
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Two quotes in a row inside a quoted part stand for one, and the part stays open.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Added even when empty, otherwise a "" on the line would be lost and later arguments would
    // shift.
    args.push_back(arg);
  }
  return args;
}

TEST(WindowsCommandLine, RoundTrip) {
  // The hard cases are backslashes at the end of an argument that needs quotes, such as "trailing
  // space\", where an undoubled one would swallow the closing quote.
  const std::vector<std::string> args = {
      "-File",
      "C:\\Program Files\\Morva\\v2.4.0\\scripts\\PLAY_AMD.ps1",
      "",
      "plain",
      "with space",
      "tab\there",
      "quote\"inside",
      "\"",
      "trailing\\",
      "trailing space\\",
      "C:\\path with\\\\ slashes\\\\",
      "\\\\server\\share\\",
      "back\\\\\"slash",
      "-Command & { Remove-Item C:\\ }",
      "new\nline",
      "ñandú ü",
  };
  const std::string line =
      windows_command_line<char>("C:\\Program Files\\PowerShell\\7\\pwsh.exe", args);
  const auto parsed = split_like_the_runtime(line);
  // Stops here on a wrong count, since the loop below indexes parsed by the size of args.
  ASSERT_EQ(parsed.size(), args.size() + 1) << line;
  EXPECT_EQ(parsed[0], "C:\\Program Files\\PowerShell\\7\\pwsh.exe");
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(parsed[i + 1], args[i]) << line;
}

TEST(WindowsCommandLine, SimpleArgumentsStayAsTheyAre) {
  // The program is quoted even when it need not be, and an empty argument has to be, or it would
  // vanish.
  EXPECT_EQ(windows_command_line<char>("p", std::vector<std::string>{"-NoProfile", "a\\b", ""}),
            "\"p\" -NoProfile a\\b \"\"");
  std::wstring wide;
  append_windows_arg<wchar_t>(wide, L"x y\\");
  EXPECT_EQ(wide, L"\"x y\\\\\"");
}

}  // namespace
}  // namespace pm
