/*
 * Edits the page's markup and policy as plain text, and makes and compares the token that calls
 * must present. The script given to inject_head_script and the one given to script_hash_source
 * must be the same byte for byte, since a browser hashes exactly what stands between the script
 * tags; that hash then enters the policy through policy_with_script_source. The functions share no
 * state.
 */
#include "shell/headless_page.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/random_bytes.hpp"
#include "util/base64.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

// Position just after the opening tag `<NAME ...>` (case-insensitive), or npos.
std::size_t after_opening_tag(std::string_view html, std::string_view name) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string open = "<" + std::string(name);
  // The character after the name decides whether this is the tag: "<head" also begins "<header>",
  // but there an 'e' follows, so the search goes on from the next position.
  for (std::size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
    const std::size_t next = at + open.size();
    if (next >= lower.size()) return std::string::npos;
    const char c = lower[next];
    if (c != '>' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '/') continue;
    const std::size_t close = lower.find('>', next);
    return close == std::string::npos ? std::string::npos : close + 1;
  }
  return std::string::npos;
}

}  // namespace

std::string inject_head_script(std::string_view html, std::string_view script) {
  std::size_t at = after_opening_tag(html, "head");
  if (at == std::string::npos) at = after_opening_tag(html, "html");
  if (at == std::string::npos) at = 0;
  std::string out;
  // The two script tags take 17 bytes, so the 20 extra spare the string a second allocation.
  out.reserve(html.size() + script.size() + 20);
  out.append(html.substr(0, at));
  out.append("<script>");
  out.append(script);
  out.append("</script>");
  out.append(html.substr(at));
  return out;
}

std::string script_hash_source(std::string_view script) {
  Sha256 hasher;
  hasher.update(script);
  const Sha256Digest digest = hasher.finish();
  return "'sha256-" +
         base64_encode(
             std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

std::string policy_with_script_source(std::string_view policy, std::string_view source) {
  std::string out(policy);
  std::size_t at = 0;
  for (;;) {
    at = out.find("script-src", at);
    if (at == std::string::npos) break;
    // Only a whole directive name counts: in "script-src-elem 'self'" a '-' follows the match, so
    // the search moves on past it.
    const bool starts = at == 0 || out[at - 1] == ';' || out[at - 1] == ' ';
    const std::size_t after = at + std::string_view("script-src").size();
    const bool ends = after == out.size() || out[after] == ' ' || out[after] == ';';
    if (starts && ends) {
      std::size_t end = out.find(';', after);
      if (end == std::string::npos) end = out.size();
      // Goes in before the ';' that ends the directive: "script-src 'self'; img-src *" becomes
      // "script-src 'self' SOURCE; img-src *".
      out.insert(end, " " + std::string(source));
      return out;
    }
    at = after;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  if (!out.empty()) out += "; ";
  // A script-src directive takes the place of default-src for scripts, so 'self' is named here too
  // to keep the page's own script files loading.
  out += "script-src 'self' " + std::string(source);
  return out;
}

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  // same_secret refuses an empty secret, so after a failed generator no call can match.
  if (!fill_random_bytes(bytes.data(), bytes.size())) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    token.push_back(hex[b >> 4]);
    token.push_back(hex[b & 15]);
  }
  return token;
}

bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size() || secret.empty()) return false;
  // Differences are gathered over the full length with no early exit; a single differing bit
  // leaves diff nonzero.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

}  // namespace pm
