/*
 * Tests install_vc_runtime, which does nothing when the Visual C++ libraries are present and
 * otherwise downloads the installer, checks its signature and runs it elevated from a temporary
 * folder. The download, the signature check and the elevated run are all faked, so no real
 * installer starts. Callbacks on the last two record what the installer file and its folder look
 * like at that moment, because the folder is gone once the call returns. A final table checks the
 * rule for download addresses by itself.
 */
#include "runtime/providers_vc.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "net/clients.hpp"
#include "platform/self.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::Reply;

// Nothing executes these bytes; they only have to arrive unchanged at the signature check.
const std::string kInstaller = "MZ the Visual C++ redistributable";
const std::vector<std::string> kLibraries = {"msvcp140.dll", "vcruntime140.dll",
                                             "vcruntime140_1.dll"};

class VcRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.fakes.env.folders[KnownFolder::Temporary] = temp();
    // Points the search for system libraries into the test's own tree, so that libraries installed
    // on the machine cannot change the outcome.
    data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
    forge_.serve(std::string(kVcInstallerPath), Reply::ok(kInstaller));
    fakes_.signatures.answer = true;
    // Reads the file during the check, the only time the test can see what was checked. An
    // unreadable file counts as empty and fails the later comparison.
    fakes_.signatures.on_check = [this](const fs::path& file) {
      checked_content_ = DataFolder::read_file(file).value_or("");
    };
    fakes_.elevation.on_run = [this](const fs::path& program) {
      program_ = program;
      std::error_code ec;
      // The error code overload does not throw, so a failed lookup shows up as wrong permissions
      // in the test instead of an exception inside the callback.
      folder_perms_ = fs::status(program.parent_path(), ec).permissions();
      program_there_ = fs::exists(program);
    };
  }
  fs::path temp() const { return data_.temp.path() / "tmp"; }
  fs::path version() const { return data_.launcher_dir() / "versions" / "v2.6.0"; }
  // Both dereferences assume that the client could be created; the tests do not check this
  // separately.
  Status install() { return install_vc_runtime(version(), **download_client()); }
  int downloads() const { return forge_.request_count(std::string(kVcInstallerPath)); }
  // Queues the outcome for one elevated run, so a test calls it before each install that is
  // expected to get that far.
  void answer(Result<int> outcome) { fakes_.elevation.answers.push_back(std::move(outcome)); }

  DataFolder data_;
  // Refers into data_ and is used to build net_, so it must stay declared between them.
  test::FakeServices& fakes_ = data_.fakes;
  test::TestForge forge_;
  test::ForgeServices net_{fakes_.services(), forge_.overrides()};
  std::string checked_content_;
  fs::path program_;
  // Starts as none so that the comparison with owner_all can pass only if the elevated run was
  // reached.
  fs::perms folder_perms_ = fs::perms::none;
  bool program_there_ = false;
};

TEST_F(VcRuntime, PresentLibrariesNeedNoDownload) {
  for (const auto& name : kLibraries) DataFolder::write_file(version() / name, "library");
  ASSERT_TRUE(install());
  for (const auto& name : kLibraries) {
    DataFolder::write_file(data_.temp.path() / "Windows" / "System32" / name, "library");
  }
  // Removing the version folder leaves only the copies in System32, so the second install shows
  // that those suffice by themselves.
  fs::remove_all(version());
  ASSERT_TRUE(install());
  EXPECT_EQ(downloads(), 0);
  EXPECT_TRUE(fakes_.elevation.runs.empty());
}

TEST_F(VcRuntime, TheCheckedInstallerRunsElevatedQuietlyFromAFreshFolderOfItsOwn) {
  for (const auto& name : kLibraries) DataFolder::write_file(version() / name, "library");
  // Overwrites one of the three with a file of zero length; a single unusable library is enough to
  // bring on the download.
  DataFolder::write_file(version() / "vcruntime140_1.dll", "");  // empty: not present
  answer(0);
  ASSERT_TRUE(install());
  EXPECT_EQ(downloads(), 1);
  ASSERT_EQ(fakes_.elevation.runs.size(), 1u);
  EXPECT_EQ(fakes_.elevation.runs[0].second, "/install /quiet /norestart");
  EXPECT_EQ(program_.filename(), "vc_redist.x64.exe");
  EXPECT_TRUE(program_there_);
  EXPECT_EQ(program_.parent_path().parent_path(), temp());
  // The folder name carries the process id and 16 hex digits, as in
  // pellmar-vcredist-4242-0123456789abcdef for process 4242. regex_match covers the whole name, so
  // nothing may follow the digits.
  const std::regex name("pellmar-vcredist-" + std::to_string(current_process_id()) +
                        "-[0-9a-f]{16}");
  EXPECT_TRUE(std::regex_match(program_.parent_path().filename().string(), name))
      << program_.parent_path();
#ifndef _WIN32
  // Windows keeps no such bits on a folder; there the user's temporary folder is the user's.
  EXPECT_EQ(folder_perms_, fs::perms::owner_all);
#endif
  EXPECT_EQ(checked_content_, kInstaller);
  ASSERT_EQ(fakes_.signatures.limits.size(), 1u);
  EXPECT_EQ(fakes_.signatures.limits[0], kSignatureCheckLimit);
  // The work folder has to be removed after a successful run too.
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(VcRuntime, EveryOutcomeOfTheElevatedRunAndNoWorkFolderLeft) {
  struct Case {
    std::string what;
    Result<int> outcome;
    std::string error;  // empty: success
  };
  // Codes 1638 and 3010 count as success like 0, and other codes are reported with their number.
  // When the run yields no code, the message gives the reason after the "Visual C++: " prefix.
  const std::vector<Case> cases = {
      {"ended with 0", 0, ""},
      {"already installed", 1638, ""},
      {"restart needed", 3010, ""},
      {"another code", 1603, "Visual C++: the installer ended with code 1603"},
      {"declined", fail(std::string(kElevationCancelled)), "Visual C++: cancelled"},
      {"did not start", fail(std::string(kElevationDidNotStart)),
       "Visual C++: the program did not start"},
      {"a system failure", fail(std::string("Access is denied. (os error 5)")),
       "Visual C++: Access is denied. (os error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer(c.outcome);
    const Status result = install();
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(fs::is_empty(temp()));
  }
}

TEST_F(VcRuntime, AnInstallerNotSignedByMicrosoftIsNeverRun) {
  fakes_.signatures.answer = false;
  const Status result = install();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Visual C++: the download is not signed by Microsoft: nothing was run");
  // No answer was queued, and the empty list shows that the signature is judged before the
  // elevated run is asked for.
  EXPECT_TRUE(fakes_.elevation.runs.empty());
  EXPECT_TRUE(fs::is_empty(temp()));
}

TEST_F(VcRuntime, TheDownloadMustEndOnMicrosoftsHostsAndStayWithinItsLimit) {
  forge_.serve("/dl/vc_redist.x64.exe", Reply::ok(kInstaller));
  forge_.serve("/limit", test::generated_reply(kVcInstallerLimit, 'v'));
  forge_.serve("/over", test::generated_reply(kVcInstallerLimit + 1, 'v'));
  // A refused redirect is reported with the address first asked for, not with the target it
  // pointed to.
  const std::string start = "https://aka.ms" + std::string(kVcInstallerPath);
  struct Case {
    std::string what;
    std::string location;
    std::string error;  // empty: run
  };
  // The limit is inclusive: a body of exactly kVcInstallerLimit bytes is run, and one byte more is
  // refused.
  const std::vector<Case> cases = {
      {"a Microsoft download host", "https://download.microsoft.com/dl/vc_redist.x64.exe", ""},
      {"exactly the limit", "https://download.microsoft.com/limit", ""},
      {"one byte over the limit", "https://download.microsoft.com/over",
       "Visual C++: download exceeds the size limit"},
      {"another company's host", "https://evil.example.test/dl/vc_redist.x64.exe",
       "Visual C++: unexpected download address"},
      {"the bare domain", "https://microsoft.com/dl/vc_redist.x64.exe",
       "Visual C++: unexpected download address"},
      {"plain http", "http://download.microsoft.com/dl/vc_redist.x64.exe",
       "error following redirect for url (" + start + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forge_.serve(std::string(kVcInstallerPath), Reply::redirect(c.location));
    // Clearing the earlier runs lets the size checks below count this case alone.
    fakes_.elevation.runs.clear();
    answer(0);
    const Status result = install();
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
      EXPECT_EQ(fakes_.elevation.runs.size(), 1u);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_TRUE(fakes_.elevation.runs.empty());
      // A refused download leaves its queued answer unused; dropping it keeps the queue in step
      // with the next case.
      fakes_.elevation.answers.clear();
    }
    // is_empty throws for a path that does not exist, so existence is tested first; either state
    // means nothing was left behind.
    EXPECT_TRUE(!fs::exists(temp()) || fs::is_empty(temp()));
  }
}

TEST(VcDownloadAddress, HttpsOnTheShortLinkHostOrBelowMicrosoftsDomain) {
  // The short link host must match exactly, while the other rule needs a real subdomain. So
  // notmicrosoft.com fails for want of the dot, microsoft.com.example.test because the domain is
  // not at the end, and upper case makes no difference.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://aka.ms/vs/17/release/vc_redist.x64.exe", true},
      {"https://download.visualstudio.microsoft.com/x.exe", true},
      {"https://DOWNLOAD.Microsoft.COM/x.exe", true},
      {"https://microsoft.com/x.exe", false},
      {"https://notmicrosoft.com/x.exe", false},
      {"https://microsoft.com.example.test/x.exe", false},
      {"http://aka.ms/x.exe", false},
      {"https://aka.ms.example.test/x.exe", false},
      {"not an address", false},
  };
  for (const auto& [url, allowed] : cases)
    EXPECT_EQ(vc_download_address_allowed(url), allowed) << url;
}

}  // namespace
}  // namespace pm
