#pragma once
// Redirect decisions. The client never follows a redirect by itself: every hop is put to one
// of these and followed only when it answers Follow.
#include <string>
#include <string_view>
#include <vector>

namespace pm {

struct RedirectAttempt {
  std::string target;                // absolute, resolved against the current address
  std::vector<std::string> visited;  // addresses of this request so far, the current one last
};

struct RedirectDecision {
  bool follow = false;
  std::string cause;  // why a redirect was refused; kept off the one-line failure text
};

// Follows only HTTPS targets on the forge host inside the repository's own pages, at most
// three in a row.
RedirectDecision forge_redirect_policy(const RedirectAttempt& attempt);

// Any HTTPS target, at most ten in a row.
RedirectDecision default_redirect_policy(const RedirectAttempt& attempt);

inline constexpr std::string_view kOutsideProjectWeb =
    "unexpected redirect outside the project web";

}  // namespace pm
