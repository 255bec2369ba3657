#include "releases/news.hpp"

#include "net/clients.hpp"
#include "net/forge.hpp"

namespace pm {
namespace {

// The length of the valid UTF-8 sequence at `at`, or 0; on 0, `skip` is the length of the
// maximal invalid prefix that one replacement character stands for.
std::size_t valid_sequence(std::string_view s, std::size_t at, std::size_t& skip) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  skip = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= s.size()) return 0;
    unsigned char c = byte(at + k);
    unsigned char lo = k == 1 ? low : 0x80;
    unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return 0;
    skip = k + 1;
  }
  return length;
}

}  // namespace

std::string news_url(std::string_view lang) {
  std::string language = lang == "en" ? "en" : "es";
  return repository_web_address() + "/raw/branch/main/docs/updates/0110." + language + ".md";
}

std::string news_text(std::string_view bytes) {
  std::string out;
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < bytes.size() && characters < kNewsCharacters) {
    std::size_t skip = 1;
    std::size_t length = valid_sequence(bytes, at, skip);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append("\xEF\xBF\xBD");
      at += skip;
    }
    ++characters;
  }
  return out;
}

Result<std::string> latest_news(std::string_view lang) {
  auto client = forge_client(true);
  if (!client) return fail(client.error());
  auto body = (*client)->get_text(news_url(lang), kNewsByteLimit);
  if (!body) return fail(body.error());
  return news_text(*body);
}

}  // namespace pm
