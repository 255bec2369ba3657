// The account on Windows: the name the system gives the user of this process, the profile
// folder and the computer's DNS host name (its NetBIOS name when that fails).
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <lmcons.h>
#include <shlobj.h>

#include "platform/account.hpp"
#include "platform/windows/win_text.hpp"

namespace pm {

namespace {

std::optional<std::string> computer_name(COMPUTER_NAME_FORMAT format) {
  DWORD size = 0;
  ::GetComputerNameExW(format, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(format, name.data(), &size) || size == 0) return std::nullopt;
  name.resize(size);
  return windows::narrow(name);
}

class WinAccount : public AccountSource {
 public:
  AccountFacts account() const override {
    AccountFacts facts;
    wchar_t user[UNLEN + 1] = {};
    DWORD user_size = UNLEN + 1;
    if (::GetUserNameW(user, &user_size) && user[0] != L'\0')
      facts.user_name = windows::narrow(user);
    wchar_t* profile = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &profile)) &&
        profile != nullptr && profile[0] != L'\0') {
      facts.home_folder = windows::narrow(profile);
    }
    ::CoTaskMemFree(profile);
    facts.host_name = computer_name(ComputerNameDnsHostname);
    if (!facts.host_name) facts.host_name = computer_name(ComputerNameNetBIOS);
    return facts;
  }
};

}  // namespace

AccountSource& native_account() {
  static WinAccount account;
  return account;
}

}  // namespace pm
