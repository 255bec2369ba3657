#pragma once
// Fakes of the elevated start and the signature check: each records what it was asked and
// answers what the test set.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/elevation.hpp"

namespace pm::test {

class FakeElevation : public Elevation {
 public:
  std::mutex mutex;
  // Used in order; once used up every start answers "the program did not start", as Linux.
  std::deque<Result<int>> answers;
  std::vector<std::pair<std::filesystem::path, std::string>> runs;
  // Called with the program before the answer is given (while it "runs").
  std::function<void(const std::filesystem::path&)> on_run;

  // How many of the runs were of a program held open by the caller.
  int held_starts = 0;

  Result<int> run_elevated(const std::filesystem::path& program,
                           const std::string& arguments) override;
  Result<int> run_elevated_held(const HeldFile& program, const std::filesystem::path& path,
                                const std::string& arguments) override;
};

class FakeSignatureCheck : public SignatureCheck {
 public:
  std::mutex mutex;
  bool answer = false;
  std::vector<std::filesystem::path> checked;
  std::vector<std::chrono::milliseconds> limits;
  // Called with the file while it is being checked.
  std::function<void(const std::filesystem::path&)> on_check;

  bool signed_by_microsoft(const std::filesystem::path& file,
                           std::chrono::milliseconds limit) override;
};

}  // namespace pm::test
