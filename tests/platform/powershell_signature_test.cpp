/*
 * Checks that a file counts as signed only when the PowerShell script started for it ends with
 * code 0. A fake launcher plays back planned exit codes and records each spec, so the exact
 * command can be compared without PowerShell. A second launcher hands out a child that runs until
 * it is killed, to test the time limit. Outside Windows, the posix classes that refuse both
 * services are checked too.
 */
#include "platform/powershell_signature.hpp"

#include <gtest/gtest.h>

#include <atomic>

#ifndef _WIN32
#include "platform/posix/posix_platform.hpp"
#endif
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

// A check that never ends by itself: it waits out every limit until it is ended.
class HangingLauncher : public ProcessLauncher {
 public:
  // The flag lives in the launcher because the child belongs to whoever started it and may be
  // destroyed before the test looks.
  std::atomic<bool> killed{false};
  Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec&) override {
    return std::unique_ptr<ChildProcess>(new Child(killed));
  }

 private:
  class Child : public ChildProcess {
   public:
    explicit Child(std::atomic<bool>& killed) : killed_(killed) {}
    std::uint32_t pid() const override { return 1; }
    Result<int> wait() override { return 137; }
    // Answers at once whatever the limit: an empty value for "still running" until the kill, then
    // 137, which is 128 + 9 for SIGKILL.
    Result<std::optional<int>> wait_for(std::chrono::milliseconds) override {
      if (killed_) return std::optional<int>(137);
      return std::optional<int>();
    }
    Status kill_tree() override {
      killed_ = true;
      return {};
    }

   private:
    std::atomic<bool>& killed_;
  };
};

TEST(PowerShellSignatureCheck, OnlyAScriptEndingWithZeroVouchesForTheFile) {
  test::FakeProcessLauncher launcher;
  const std::filesystem::path powershell =
      "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
  PowerShellSignatureCheck check(launcher, powershell);
  const std::filesystem::path file = "/tmp/work folder/vc_redist.x64.exe";
  // Each start uses up one plan, so the first check sees code 0 and the second code 1.
  launcher.plans = {{0, "", ""}, {1, "", ""}};
  EXPECT_TRUE(check.signed_by_microsoft(file, std::chrono::seconds(5)));
  EXPECT_FALSE(check.signed_by_microsoft(file, std::chrono::seconds(5)));
  launcher.start_error = "The system cannot find the file specified. (os error 2)";
  EXPECT_FALSE(check.signed_by_microsoft(file, std::chrono::seconds(5)));

  // The third start failed and is not recorded, so two specs remain.
  ASSERT_EQ(launcher.started.size(), 2u);
  const ProcessSpec& spec = launcher.started[0];
  EXPECT_EQ(spec.program, powershell);
  // The pattern wants the whole organisation entry: it must begin the subject or follow a comma
  // and a space, and end at a comma or the subject's end. "O=Microsoft Corporation Ltd" would not
  // match.
  EXPECT_EQ(spec.args, (std::vector<std::string>{
                           "-NoProfile", "-NonInteractive", "-Command",
                           "$s = Get-AuthenticodeSignature -LiteralPath $env:PELLMAR_CHECK_FILE; "
                           "if ($s.Status -eq 'Valid' -and $s.SignerCertificate.Subject -match "
                           "'(^|, )O=Microsoft Corporation(,|$)') { exit 0 } else { exit 1 }"}));
  // The path reaches the script only through the environment.
  EXPECT_EQ(spec.env.at("PELLMAR_CHECK_FILE"), file.string());
  // The folder name with a space makes a path that slipped into the command line easy to find.
  for (const auto& arg : spec.args) EXPECT_EQ(arg.find("work folder"), std::string::npos);
  EXPECT_TRUE(spec.no_window);
  EXPECT_FALSE(spec.stdout_file);
}

TEST(PowerShellSignatureCheck, ACheckThatDoesNotAnswerInTimeIsEndedAndCountsAsUnsigned) {
  HangingLauncher launcher;
  PowerShellSignatureCheck check(launcher, "powershell.exe");
  EXPECT_FALSE(check.signed_by_microsoft("/tmp/x.exe", std::chrono::milliseconds(1)));
  // Nothing but kill_tree sets the flag, so the check must have ended the child and not merely
  // given up on it.
  EXPECT_TRUE(launcher.killed);
}

#ifndef _WIN32
TEST(PosixStandIns, NothingIsSignedAndNothingStartsElevated) {
  posix::NoSignatureCheck signatures;
  posix::NoElevation elevation;
  test::TempDir dir;
  EXPECT_FALSE(signatures.signed_by_microsoft(dir.path(), std::chrono::seconds(1)));
  // The program exists and would succeed, so the error shows that it was refused and not that it
  // failed.
  const auto ran = elevation.run_elevated("/bin/true", "");
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error(), "the program did not start");
}
#endif

}  // namespace
}  // namespace pm
