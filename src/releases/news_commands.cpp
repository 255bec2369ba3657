/*
 * Hands the first argument to latest_news as the language; its error becomes the command's.
 */
#include "releases/news_commands.hpp"

#include "releases/news.hpp"

namespace pm {

Result<Json> latest_news_command(const Args& args, const CallContext&) {
  auto text = latest_news(args.text(0));
  if (!text) return fail(text.error());
  return Json(std::move(*text));
}

}  // namespace pm
