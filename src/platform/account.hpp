#pragma once
// Who uses this machine, as the system itself names it: the account's name, its home folder
// and the machine's host name. Reports hide these wherever they stand, also where no
// environment variable holds them.
#include <optional>
#include <string>

namespace pm {

// UTF-8 texts as the system gives them; a fact the system cannot give is left out.
struct AccountFacts {
  std::optional<std::string> user_name;
  std::optional<std::string> home_folder;
  std::optional<std::string> host_name;
};

class AccountSource {
 public:
  virtual ~AccountSource() = default;
  virtual AccountFacts account() const = 0;
};

// The account source of the system the program was built for (each platform library defines
// it); native_services() hands it out.
AccountSource& native_account();

}  // namespace pm
