/*
 * Maps a link key to its address by exact, case-sensitive comparison. Repository links are built
 * from the forge helpers, so they follow a change there, while the others are literals; a new link
 * needs its own branch before the final empty answer.
 */
#include "state/links.hpp"

#include "net/forge.hpp"

namespace pm {

std::optional<std::string> link_address(std::string_view which) {
  const std::string forge = "https://" + std::string(kForgeHost);
  if (which == "web") return repository_web_address();
  if (which == "releases") return repository_web_address() + "/releases";
  if (which == "morva-menu") return forge + "/pellmar-morva/morva-menu/releases/latest";
  if (which == "discord") return "https://discord.gg/pellmar-morva";
  if (which == "sunshine") return "https://docs.lizardbyte.dev/projects/sunshine/latest/";
  if (which == "sunshine-gamepad")
    return "https://docs.lizardbyte.dev/projects/sunshine/latest/md_docs_2getting__started.html";
  if (which == "sunshine-web") return "https://localhost:47990";
  if (which == "moonlight") return "https://moonlight-stream.org";
  if (which == "quillmark-mods") return "https://quillmark.net/mods";
  return std::nullopt;
}

}  // namespace pm
