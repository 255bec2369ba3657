// The account on Linux: the name of the effective user's entry in the user database, HOME (the
// entry's home folder when HOME is not set) and the host name.
#include "platform/account.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pm {

namespace {

class PosixAccount : public AccountSource {
 public:
  AccountFacts account() const override {
    AccountFacts facts;
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0) {
      found = nullptr;
    }
    if (found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
      facts.user_name = found->pw_name;
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
      facts.home_folder = home;
    } else if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
      facts.home_folder = found->pw_dir;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') facts.host_name = host;
    return facts;
  }
};

}  // namespace

AccountSource& native_account() {
  static PosixAccount account;
  return account;
}

}  // namespace pm
