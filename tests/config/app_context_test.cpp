/*
 * Checks the data that build_app_context() puts together: the product names and version, the
 * window settings, the content policy, the page files and the icon. The AppContext tests share one
 * context and read it through plain fields and lookups by path. For the logos a small reader
 * decodes the start of the PNG, so the served bytes themselves are checked. parse_semver() is
 * tested apart from the context, against a table of accepted and refused texts.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pm {
namespace {

using namespace std::string_view_literals;

const AppContext& context() {
  // The static is built on the first call and then kept, so views and data pointers taken from it
  // in different calls stay valid and can be compared.
  static const AppContext ctx = build_app_context();
  return ctx;
}

TEST(AppContext, Identity) {
  const auto& id = context().identity;
  EXPECT_EQ(id.product_name, "PEllmar Morva Launcher");
  // The version is held as text and again as three numbers, so a version change has to touch all
  // four values.
  EXPECT_EQ(id.version, "2.0.0");
  EXPECT_EQ(id.version_major, 2);
  EXPECT_EQ(id.version_minor, 0);
  EXPECT_EQ(id.version_patch, 0);
  EXPECT_EQ(id.identifier, "com.bymorva.pellmar.launcher");
  EXPECT_EQ(id.package_name, "pellmar-morva-launcher");
  EXPECT_EQ(id.description, "PEllmar Morva launcher");
  EXPECT_EQ(id.company, "PEllmar Morva");
}

TEST(AppContext, TheOneWindow) {
  const auto& w = context().window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "/index.html");
  EXPECT_EQ(w.title, "BY MORVA AMD PORT PC EDITION");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 1040);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.centred);
  EXPECT_FALSE(w.decorations);  // the page draws its own title bar
  EXPECT_EQ(w.background.r, 12);
  EXPECT_EQ(w.background.g, 11);
  EXPECT_EQ(w.background.b, 14);
  EXPECT_EQ(w.background.a, 255);
  EXPECT_TRUE(w.resizable);
  EXPECT_TRUE(w.maximizable);
  EXPECT_TRUE(w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_TRUE(w.shadow);
  EXPECT_FALSE(w.zoom_hotkeys);
  // The window's page is one of the served files.
  EXPECT_TRUE(context().asset(w.page).has_value());
}

TEST(AppContext, PolicyEndsInTheChannelOrigin) {
  constexpr auto base =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
      "script-src 'self'; connect-src ipc: "sv;
  EXPECT_EQ(context().csp_base, base);
  const std::string windows = context().content_security_policy("http://ipc.localhost");
  EXPECT_EQ(windows, std::string(base) + "http://ipc.localhost");
  EXPECT_EQ(windows.size(), 132u);
  EXPECT_EQ(context().content_security_policy("http://127.0.0.1:40123"),
            std::string(base) + "http://127.0.0.1:40123");
  EXPECT_EQ(context().content_security_policy(""), base);
}

TEST(AppContext, ServesTheFivePageFilesWithTheirTypes) {
  struct Row {
    std::string_view path, media_type;
  };
  for (const Row& row : {Row{"/index.html", "text/html"}, Row{"/styles.css", "text/css"},
                         Row{"/app.js", "text/javascript"}, Row{"/logo.png", "image/png"},
                         Row{"/logo-mark.png", "image/png"}}) {
    SCOPED_TRACE(row.path);
    auto asset = context().asset(row.path);
    ASSERT_TRUE(asset.has_value());
    EXPECT_FALSE(asset->bytes.empty());
    // Parameters are cut off at the semicolon: "text/html; charset=utf-8" would compare as
    // "text/html". Without a semicolon find() gives npos and substr() keeps the whole text.
    EXPECT_EQ(asset->content_type.substr(0, asset->content_type.find(';')), row.media_type);
  }
  EXPECT_NE(context().asset("/index.html")->bytes.find("<html"), std::string_view::npos);
}

TEST(AppContext, AnyOtherPathIsNotFound) {
  // The lookup goes by exact text: it folds no case, resolves no dot segments, drops no query and
  // has no default page for "/". The sv suffix keeps the embedded NUL, which makes that path 12
  // characters long against the 11 of the real one.
  for (std::string_view path :
       {"/"sv, "/index.htm"sv, "/../index.html"sv, "/INDEX.HTML"sv, ""sv, "index.html"sv,
        "//index.html"sv, "/index.html/"sv, "/index.html?x=1"sv, "/ui/index.html"sv, "/./app.js"sv,
        "/logo.png "sv, "/index.html\0"sv, "/favicon.ico"sv, "/ipc/get_state"sv}) {
    EXPECT_FALSE(context().asset(path).has_value()) << '"' << path << '"';
  }
}

struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
};

// Reads the header chunk, which a valid PNG has first, right after the signature.
std::optional<PngHeader> read_ihdr(std::string_view png) {
  constexpr auto signature = "\x89PNG\r\n\x1a\n"sv;
  // 33 bytes are the 8 of the signature plus a whole header chunk: 4 for the length, 4 for the
  // type, 13 of data and 4 of checksum. This also keeps the fixed offsets below in range.
  if (png.size() < 33 || png.substr(0, 8) != signature) return std::nullopt;
  if (png.substr(8, 8) != "\0\0\0\x0dIHDR"sv) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    // PNG numbers are big-endian: 00 00 01 00 gives 256. Without the cast a byte of 0x80 or more
    // could be sign-extended and spoil the higher bits.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return PngHeader{be32(16), be32(20), static_cast<unsigned char>(png[24]),
                   static_cast<unsigned char>(png[25])};
}

TEST(AppContext, LogosAreRgbaPngsOfTheirSizes) {
  struct Row {
    std::string_view path;
    std::uint32_t side;
  };
  for (const Row& row : {Row{"/logo.png", 256}, Row{"/logo-mark.png", 64}}) {
    SCOPED_TRACE(row.path);
    auto header = read_ihdr(context().asset(row.path)->bytes);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, row.side);
    EXPECT_EQ(header->height, row.side);
    EXPECT_EQ(header->bit_depth, 8);
    EXPECT_EQ(header->colour_type, 6);  // truecolour with alpha
  }
  // The window icon is the mark.
  EXPECT_EQ(context().window_icon_png().data(), context().asset("/logo-mark.png")->bytes.data());
}

TEST(ParseSemver, AcceptsOnlyThreePlainNumbers) {
  using Parts = std::array<int, 3>;
  struct Row {
    std::string_view text;
    std::optional<Parts> parts;
  };
  // A part may be 0 but may not start with a zero. 2147483647 is the largest 32-bit int, and one
  // more is refused, not wrapped. The last row needs sv, since a plain literal would end at the
  // NUL and read as the valid "2.0.0".
  const Row rows[] = {
      {"2.0.0", Parts{2, 0, 0}},
      {"0.0.0", Parts{0, 0, 0}},
      {"10.20.30", Parts{10, 20, 30}},
      {"1.2.3", Parts{1, 2, 3}},
      {"2147483647.0.0", Parts{2147483647, 0, 0}},
      {"", std::nullopt},
      {"2", std::nullopt},
      {"2.0", std::nullopt},
      {"2.0.", std::nullopt},
      {".2.0", std::nullopt},
      {"2..0", std::nullopt},
      {"2.0.0.0", std::nullopt},
      {"2.0.0-beta.1", std::nullopt},
      {"2.0.0+build", std::nullopt},
      {"v2.0.0", std::nullopt},
      {" 2.0.0", std::nullopt},
      {"2.0.0 ", std::nullopt},
      {"02.0.0", std::nullopt},
      {"2.00.0", std::nullopt},
      {"2.0.01", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"+1.0.0", std::nullopt},
      {"1.-0.0", std::nullopt},
      {"a.b.c", std::nullopt},
      {"2147483648.0.0", std::nullopt},  // does not fit
      {"2.0.0\0"sv, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_semver(row.text), row.parts) << '"' << row.text << '"';
  }
}

}  // namespace
}  // namespace pm
