#pragma once
// Playing on a phone through the streaming host (Sunshine) on this PC: what of its set-up is
// in place, and the game added to its application list through its local web interface. The
// application the host starts is this launcher in its windowless play mode.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

inline constexpr std::string_view kSunshineAppTitle = "BY MORVA AMD PORT PC EDITION";
// The host's local web interface: HTTPS on the loopback address only.
inline constexpr std::string_view kSunshineAddress = "127.0.0.1";
inline constexpr std::uint16_t kSunshinePort = 47990;
inline constexpr std::string_view kSunshineAppsUrl = "https://127.0.0.1:47990/api/apps";

// Error texts the page shows by their own keys.
inline constexpr std::string_view kNoLogin = "mobile.noLogin";
inline constexpr std::string_view kNotRunning = "mobile.notRunning";
inline constexpr std::string_view kBadLogin = "mobile.badLogin";

struct MobileState {
  bool installed = false;  // sunshine.exe in the Sunshine folder of ProgramFiles
  bool running = false;    // something accepts connections on the web interface's port
  bool vigem = false;      // the virtual gamepad driver's service is registered
  std::string command;     // what the host runs to start the game
};

// `"<executable>" --play`.
std::string start_command(const std::filesystem::path& executable);
// The same, refused when the path holds a double quote: it would end the quoted path early
// and turn the rest of the path into arguments of the host's command line.
Result<std::string> checked_start_command(const std::filesystem::path& executable);

// Where the host's program is installed; nothing when ProgramFiles is not an absolute path.
std::optional<std::filesystem::path> sunshine_program();

MobileState read_mobile_state(const std::filesystem::path& executable);
Json mobile_state_json(const MobileState& state);

// A user name and a password for basic authentication: 1 to 256 bytes each, no control
// character, and no ':' in the user name (it would end the name early). Else kNoLogin.
Status check_sunshine_login(std::string_view user, std::string_view pass);

// The position of the first entry of the host's application list named exactly like the
// game, or -1.
std::int64_t sunshine_app_index(const JsonNode& apps_answer);

// The application entry the host is sent, as compact JSON text.
Result<std::string> sunshine_app_text(const std::string& command, std::int64_t index);

// Adds the game to the host's application list, or replaces the entry already there. The
// credentials go only into the two requests' authorization header.
Status add_to_sunshine(const std::filesystem::path& executable, std::string_view user,
                       std::string_view pass);

}  // namespace pm
