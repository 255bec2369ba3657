/*
 * Paths are taken apart purely as text, without asking the file system. windows_prefix measures
 * what comes before the ordinary components; path_is_absolute and path_components build on it, and
 * path_ends_with and is_pwsh_exe_path work on the resulting list. Components are views into the
 * caller's text, which must outlive them, while joining and splitting lists return new strings.
 */
#include "runtime/pwsh_paths.hpp"

#include "util/ascii.hpp"

namespace pm {

namespace {

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool is_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Where a Windows path's prefix ends, its length 0 when it has none. A verbatim path ("\\?\")
// is split at "\" only, as the system reads it.
struct WindowsPrefix {
  // The root separator is not counted: "C:\x" has length 2.
  std::size_t length = 0;
  bool verbatim = false;
  bool implicit_root = false;  // every prefix but a bare drive stands for a root
};

// Returns the text's size when no separator follows, so callers compare with the size to learn
// whether more comes.
std::size_t component_end(std::string_view text, std::size_t from, bool backslash_only) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\' || (!backslash_only && text[i] == '/')) return i;
  }
  return text.size();
}

// Verbatim, device and UNC forms all begin with two separators, so the special ones must be tested
// before plain UNC.
WindowsPrefix windows_prefix(std::string_view text) {
  const auto sep = [&](std::size_t i) {
    return i < text.size() && (text[i] == '\\' || text[i] == '/');
  };
  if (sep(0) && sep(1)) {
    // Eight characters cover "\\?\UNC\". A "/" among them rules out the verbatim reading:
    // "\\?\C:/x" is handled as UNC with server "?" and share "C:", length 6.
    const std::string_view head = text.substr(0, 8);
    if (text.substr(0, 4) == "\\\\?\\" && head.find('/') == std::string_view::npos) {
      WindowsPrefix prefix{4, true, true};
      const std::string_view rest = text.substr(4);
      if (rest.starts_with("UNC\\")) {
        // "\\?\UNC\srv\share\x" has its server end at 11 and its share at 17, the prefix length.
        // Without a share, the prefix ends with the server.
        const std::size_t server = component_end(text, 8, true);
        prefix.length = server < text.size() ? component_end(text, server + 1, true) : server;
      } else if (is_drive(rest)) {
        prefix.length = 6;
      } else {
        prefix.length = component_end(text, 4, true);
      }
      return prefix;
    }
    if (text.size() >= 3 && text[2] == '.' && sep(3)) {
      return {component_end(text, 4, false), false, true};
    }
    // "\\srv\share\x" gives 5 for the server and 11 for the share.
    const std::size_t server = component_end(text, 2, false);
    const std::size_t share =
        server < text.size() ? component_end(text, server + 1, false) : server;
    return {share, false, true};
  }
  if (is_drive(text)) return {2, false, false};
  // A path such as "\x" also ends here: it has a root but no drive, so it does not count as
  // absolute.
  return {};
}

}  // namespace

bool path_is_absolute(std::string_view text, PathStyle style) {
  if (style == PathStyle::Posix) return text.starts_with('/');
  const WindowsPrefix prefix = windows_prefix(text);
  if (prefix.length == 0) return false;
  if (prefix.implicit_root) return true;
  // "C:\x" is absolute; "C:x" and "C:" depend on the drive's current folder and are not.
  return prefix.length < text.size() && is_separator(text[prefix.length], style);
}

std::vector<std::string_view> path_components(std::string_view text, PathStyle style) {
  bool backslash_only = false;
  if (style == PathStyle::Windows) {
    const WindowsPrefix prefix = windows_prefix(text);
    backslash_only = prefix.verbatim;
    text.remove_prefix(prefix.length);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() &&
           !(backslash_only ? text[end] == '\\' : is_separator(text[end], style))) {
      ++end;
    }
    const std::string_view part = text.substr(start, end - start);
    // The root separator yields an empty part, which is dropped. In a verbatim path "." is an
    // ordinary name and is kept.
    if (!part.empty() && (part != "." || backslash_only)) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool path_ends_with(std::string_view text, const std::vector<std::string_view>& components,
                    PathStyle style) {
  const std::vector<std::string_view> parts = path_components(text, style);
  if (parts.size() < components.size()) return false;
  const std::size_t offset = parts.size() - components.size();
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (parts[offset + i] != components[i]) return false;
  }
  return true;
}

std::string join_path_text(std::string_view base, std::string_view rest, PathStyle style) {
  std::string joined(base);
  // A separator after "C:" would turn a path relative to the drive's current folder into one from
  // its root.
  const bool bare_drive = style == PathStyle::Windows && base.size() == 2 && is_drive(base);
  if (!base.empty() && !is_separator(base.back(), style) && !bare_drive) {
    joined += style == PathStyle::Windows ? '\\' : '/';
  }
  joined += rest;
  return joined;
}

std::vector<std::string> split_path_list(std::string_view value, PathStyle style) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    // Quotes only switch grouping on and off: "C:\a;b";C:\c gives C:\a;b and C:\c. An unclosed
    // quote keeps the rest in one entry.
    if (style == PathStyle::Windows && c == '"') {
      quoted = !quoted;
    } else if (c == (style == PathStyle::Windows ? ';' : ':') && !quoted) {
      entries.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last entry has no separator after it; an empty value therefore gives one empty entry.
  entries.push_back(std::move(current));
  return entries;
}

bool is_pwsh_exe_path(std::string_view text, PathStyle style) {
  if (!path_is_absolute(text, style)) return false;
  const std::vector<std::string_view> parts = path_components(text, style);
  if (parts.empty()) return false;
  const std::string_view last = parts.back();
  if (style == PathStyle::Windows) return iequals_ascii(last, "pwsh.exe");
  return last == "pwsh" || last == "pwsh.exe";
}

// Text made of quotes alone comes out empty.
std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

}  // namespace pm
