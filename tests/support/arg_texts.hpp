/*
 * Joins a command name and a key into one refusal text, with neither checked nor escaped.
 */
#pragma once
// The dispatcher's argument refusals, built the way the page sees them.
#include <string>
#include <string_view>

namespace pm::test {

// The key comes first here, while the other two builders take the command first; a swap still
// compiles, as both are string views.
inline std::string wrapped(std::string_view key, std::string_view command, std::string_view text) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(text);
}

inline std::string missing(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

inline std::string raw(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

}  // namespace pm::test
