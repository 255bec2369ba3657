#pragma once
// The fixed description the shell is started with: identity, the one window, the page's
// security policy and its files. Built once at start-up, read-only afterwards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

struct Identity {
  std::string product_name;  // "PEllmar Morva Launcher"
  std::string version;       // "2.0.0"
  int version_major = 0, version_minor = 0, version_patch = 0;
  std::string identifier;    // "com.bymorva.pellmar.launcher"
  std::string package_name;  // "pellmar-morva-launcher"
  std::string description;
  std::string company;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowSettings {
  std::string label;  // "main"
  std::string page;   // "/index.html"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool centred = true;
  bool decorations = false;
  Rgba background{0, 0, 0, 255};
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focused = true, shadow = true;
  bool zoom_hotkeys = false;
};

struct Asset {
  std::string_view bytes;
  std::string_view content_type;
};

struct AppContext {
  Identity identity;
  WindowSettings window;
  // The policy without the command-channel origin; see content_security_policy().
  std::string csp_base;

  // The policy served with the page, ending in the origin of the host's command channel.
  std::string content_security_policy(std::string_view channel_origin) const;
  // The page file at a path ("/index.html"); nothing for any other path.
  std::optional<Asset> asset(std::string_view path) const;
  // The window icon (the 64 × 64 logo mark, PNG bytes).
  std::string_view window_icon_png() const;
};

// Builds the context; throws when a value of it cannot be parsed.
AppContext build_app_context();

// Parses "MAJOR.MINOR.PATCH"; nothing for anything else.
std::optional<std::array<int, 3>> parse_semver(std::string_view text);

}  // namespace pm
