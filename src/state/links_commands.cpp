/*
 * Resolves the page's key through link_address before anything reaches the opener, so the page can
 * pick an address but not supply one.
 */
#include "state/links_commands.hpp"

#include "platform/services.hpp"
#include "state/links.hpp"

namespace pm {

Result<Json> open_link_command(const Args& args, const CallContext&) {
  auto address = link_address(args.text(0));
  if (!address) return fail("unknown link");
  if (auto opened = services().opener->open_url(*address); !opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace pm
