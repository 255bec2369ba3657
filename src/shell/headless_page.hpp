#pragma once
// How the headless host prepares the page: the bridge goes in as the first script of the
// page, and the served policy allows exactly that script by its hash.
#include <string>
#include <string_view>

namespace pm {

// The markup with `<script>SCRIPT</script>` placed right after the opening <head> tag (or,
// without one, after <html>, or else at the very start), so it runs before any page script.
std::string inject_head_script(std::string_view html, std::string_view script);

// "'sha256-<Base64 of the SHA-256 of the script text>'", the policy source that allows one
// inline script.
std::string script_hash_source(std::string_view script);

// The policy with one more source in its script-src directive (a script-src directive is
// added when the policy has none).
std::string policy_with_script_source(std::string_view policy, std::string_view source);

// 64 lower-case hex characters from the system's random generator; nothing when the
// generator fails.
std::string random_token();

// Compares without leaking, through timing, how much of the secret matched.
bool same_secret(std::string_view given, std::string_view secret);

}  // namespace pm
