/*
 * Fetches the update notes by building the language's address, reading it through the forge client
 * under kNewsByteLimit, then decoding and cutting the text; a client or request error is passed
 * back as it came.
 */
#include "releases/news.hpp"

#include "net/clients.hpp"
#include "net/forge.hpp"
#include "util/unicode_text.hpp"

namespace pm {
std::string news_url(std::string_view lang) {
  std::string language = lang == "en" ? "en" : "es";
  return repository_web_address() + "/raw/branch/main/docs/updates/0110." + language + ".md";
}

std::string news_text(std::string_view bytes) {
  return replace_invalid_utf8(bytes, kNewsCharacters);
}

Result<std::string> latest_news(std::string_view lang) {
  auto client = forge_client(true);
  if (!client) return fail(client.error());
  auto body = (*client)->get_text(news_url(lang), kNewsByteLimit);
  if (!body) return fail(body.error());
  return news_text(*body);
}

}  // namespace pm
