/*
 * Supplies the launcher's fixed settings and its embedded page files. build_app_context fills in
 * the identity, window and base policy, and splits the version text into numbers with
 * parse_semver. The policy is completed later, when content_security_policy adds the channel
 * origin, so it needs a built context. Asset lookups read the embedded table instead and use none
 * of those fields.
 */
#include "config/app_context.hpp"

#include <charconv>
#include <stdexcept>

#include "config/embedded_assets.hpp"

namespace pm {
namespace {

// Suffixes are compared case-sensitively, so ".PNG" falls through to the generic binary type.
std::string_view content_type_of(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace

// Accepts exactly three dot-separated numbers and nothing after them: "0.10.3" gives {0, 10, 3},
// while "1.2" and "1.2.3-rc1" give nullopt.
std::optional<std::array<int, 3>> parse_semver(std::string_view text) {
  std::array<int, 3> parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // from_chars would accept a minus sign, so a digit is required first.
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    // Refuses leading zeros but lets a lone 0 through: "1.02.3" fails, "1.0.3" passes.
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    // A number too large for int ends here as nullopt.
    if (ec != std::errc()) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return parts;
}

// The origin becomes one more connect-src source, because csp_base ends inside that directive.
std::string AppContext::content_security_policy(std::string_view channel_origin) const {
  return csp_base + std::string(channel_origin);
}

std::optional<Asset> AppContext::asset(std::string_view path) const {
  // Only the five page files are served; anything else (including the generated table's
  // other entries) is not found.
  static constexpr std::string_view served[] = {"/index.html", "/styles.css", "/app.js",
                                                "/logo.png", "/logo-mark.png"};
  bool listed = false;
  for (auto s : served) listed = listed || s == path;
  if (!listed) return std::nullopt;
  // A listed path that the table lacks also ends as nullopt.
  for (const auto& file : embedded_files())
    if (file.path == path) return Asset{file.bytes, content_type_of(path)};
  return std::nullopt;
}

std::string_view AppContext::window_icon_png() const {
  auto icon = asset("/logo-mark.png");
  // A missing icon yields an empty view, which callers must expect.
  return icon ? icon->bytes : std::string_view{};
}

AppContext build_app_context() {
  AppContext ctx;
  ctx.identity.product_name = "PEllmar Morva Launcher";
  ctx.identity.version = "2.0.0";
  auto version = parse_semver(ctx.identity.version);
  // Stops start-up on a malformed version rather than dereferencing an empty optional below.
  if (!version) throw std::runtime_error("invalid version " + ctx.identity.version);
  ctx.identity.version_major = (*version)[0];
  ctx.identity.version_minor = (*version)[1];
  ctx.identity.version_patch = (*version)[2];
  ctx.identity.identifier = "com.bymorva.pellmar.launcher";
  ctx.identity.package_name = "pellmar-morva-launcher";
  ctx.identity.description = "PEllmar Morva launcher";
  ctx.identity.company = "PEllmar Morva";

  auto& w = ctx.window;
  w.label = "main";
  w.page = "/index.html";
  w.title = "BY MORVA AMD PORT PC EDITION";
  w.width = 1280;
  w.height = 760;
  w.min_width = 1040;
  w.min_height = 640;
  w.centred = true;
  w.decorations = false;
  w.background = Rgba{12, 11, 14, 255};

  // connect-src must stay last and keep its trailing space, or the appended origin would join
  // another directive or run into "ipc:".
  ctx.csp_base =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
      "script-src 'self'; connect-src ipc: ";
  return ctx;
}

}  // namespace pm
