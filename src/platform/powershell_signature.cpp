#include "platform/powershell_signature.hpp"

#include "util/path_text.hpp"

namespace pm {

bool PowerShellSignatureCheck::signed_by_microsoft(const std::filesystem::path& file,
                                                   std::chrono::milliseconds limit) {
  ProcessSpec spec;
  spec.program = powershell_;
  spec.args = {"-NoProfile", "-NonInteractive", "-Command", std::string(kSignatureCheckScript)};
  spec.env[std::string(kSignatureCheckFileVariable)] = utf8_of(file);
  spec.no_window = true;
  auto child = launcher_.start(spec);
  if (!child) return false;
  auto ended = (*child)->wait_for(limit);
  if (!ended) return false;
  if (!*ended) {
    // A check that hangs must not hold the install, and counts as no signature.
    (void)(*child)->kill_tree();
    (void)(*child)->wait_for(std::chrono::seconds(5));
    return false;
  }
  return **ended == 0;
}

}  // namespace pm
