#include "launch/mobile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "launch/mobile_commands.hpp"
#include "platform/self.hpp"
#include "support/eventually.hpp"
#include "support/fakes.hpp"
#include "support/streaming_host.hpp"
#include "support/temp_dir.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::HostReply;
using test::HostRequest;

const fs::path kExe = "/opt/PEllmar Morva/pellmar-morva-launcher";
// The example of RFC 7617.
constexpr std::string_view kUser = "Aladdin";
constexpr std::string_view kPass = "open sesame";
constexpr std::string_view kAuthorization = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";
constexpr std::string_view kTitle = "BY MORVA AMD PORT PC EDITION";
constexpr std::string_view kUrl = "https://127.0.0.1:47990/api/apps";

std::string entry_text(int index) {
  return R"({"name":"BY MORVA AMD PORT PC EDITION","output":"",)"
         R"("cmd":"\"/opt/PEllmar Morva/pellmar-morva-launcher\" --play","index":)" +
         std::to_string(index) +
         R"(,"exclude-global-prep-cmd":false,"elevated":false,"auto-detach":true,)"
         R"("wait-all":true,"exit-timeout":5,"prep-cmd":[],"detached":[],"image-path":""})";
}

std::string methods(const std::vector<HostRequest>& requests) {
  std::string out;
  for (const auto& r : requests) out += (out.empty() ? "" : " ") + r.method + " " + r.path;
  return out;
}

// The streaming host stands in on a loopback port; the client keeps its real address.
class MobileAddTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  test::StreamingHost host;
  NetOverrides net = [this] {
    NetOverrides n = host.overrides();
    n.total_timeout = test::kPatience;
    return n;
  }();
  std::optional<test::ForgeServices> scope;

  void SetUp() override { use(net); }
  void use(const NetOverrides& overrides) {
    scope.reset();
    scope.emplace(fakes.services(), overrides);
  }

  Status add(std::string_view user = kUser, std::string_view pass = kPass) {
    auto added = add_to_sunshine(kExe, user, pass);
    // Whatever happened, the credentials are in no text the player sees.
    if (!added) {
      if (!pass.empty()) {
        EXPECT_EQ(added.error().find(pass), std::string::npos) << added.error();
      }
      EXPECT_EQ(added.error().find("QWxhZGRpbjpvcGVuIHNlc2FtZQ"), std::string::npos);
    }
    return added;
  }
};

TEST_F(MobileAddTest, PostsTheEntryByteForByteWithTheIndexOfTheEntryOfThatName) {
  host.on_get({HostReply::json(R"({"apps":[{"name":"Desktop"},"Steam",)"
                               R"({"name":"BY MORVA AMD PORT PC EDITION","cmd":"old"},)"
                               R"({"name":"BY MORVA AMD PORT PC EDITION"}]})")});
  const auto added = add();
  ASSERT_TRUE(added) << added.error();
  const auto requests = host.requests();
  ASSERT_EQ(methods(requests), "GET /api/apps POST /api/apps");
  for (const auto& r : requests) EXPECT_EQ(r.authorization, kAuthorization) << r.method;
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[1].content_type, "application/json");
  EXPECT_EQ(requests[1].body, entry_text(2));
}

TEST_F(MobileAddTest, ATitleInAnotherLetterCaseIsANewEntry) {
  host.on_get({HostReply::json(R"({"apps":[{"name":"by morva amd port pc edition"},)"
                               R"({"name":"BY MORVA AMD PORT PC EDITION "}]})")});
  ASSERT_TRUE(add());
  const auto requests = host.requests();
  ASSERT_EQ(methods(requests), "GET /api/apps POST /api/apps");
  EXPECT_EQ(requests[1].body, entry_text(-1));
}

TEST_F(MobileAddTest, TheHostsAnswersEndTheStepsAsThePageKnowsThem) {
  struct Case {
    const char* what;
    std::vector<HostReply> get;
    std::vector<HostReply> post;
    std::optional<std::string> error;
    std::string sent;
  };
  const std::string both = "GET /api/apps POST /api/apps";
  HostReply moved = HostReply::json("", 302);
  moved.location = "https://127.0.0.1:47990/elsewhere";
  const std::vector<Case> cases = {
      {"wrong password", {HostReply::json("", 401)}, {}, "mobile.badLogin", "GET /api/apps"},
      {"forbidden", {HostReply::json("", 403)}, {}, "mobile.badLogin", "GET /api/apps"},
      {"server error", {HostReply::json("oops", 500)}, {}, "Sunshine: HTTP 500", "GET /api/apps"},
      {"redirect not followed", {moved}, {}, "Sunshine: HTTP 302", "GET /api/apps"},
      {"bad JSON",
       {HostReply::json("{\"apps\": [")},
       {},
       "error decoding response body",
       "GET /api/apps"},
      {"HTML page",
       {HostReply::json("<html></html>")},
       {},
       "error decoding response body",
       "GET /api/apps"},
      {"list without apps", {HostReply::json(R"({"status":true})")}, {}, std::nullopt, both},
      {"post refused", {}, {HostReply::json("", 401)}, "mobile.badLogin", both},
      {"post fails", {}, {HostReply::json("", 400)}, "Sunshine: HTTP 400", both},
      {"post answers no content", {}, {HostReply::json("", 204)}, std::nullopt, both},
  };
  for (const auto& c : cases) {
    test::StreamingHost fresh;
    fresh.on_get(c.get);
    fresh.on_post(c.post);
    NetOverrides overrides = fresh.overrides();
    use(overrides);
    const auto added = add();
    if (c.error) {
      ASSERT_FALSE(added) << c.what;
      EXPECT_EQ(added.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(added) << c.what << ": " << added.error();
    }
    EXPECT_EQ(methods(fresh.requests()), c.sent) << c.what;
    use(net);
  }
}

TEST_F(MobileAddTest, AHostThatStallsEndsWithTheClientsText) {
  host.on_get({HostReply::stalled()});
  net.total_timeout = std::chrono::milliseconds(300);
  use(net);
  const auto added = add();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "error sending request for url (" + std::string(kUrl) + ")");
  EXPECT_EQ(methods(host.requests()), "GET /api/apps");
}

TEST_F(MobileAddTest, UnusableLoginDataIsRefusedBeforeAnyConnection) {
  test::ConnectionCounter counter;
  use(counter.overrides());
  const std::string long_text(257, 'a');
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "pass"},         {"user", ""},
      {long_text, "pass"},  {"user", long_text},
      {"us\ter", "pass"},   {"user", "pa\nss"},
      {"user", "pa\x7fss"}, {"user", "pa\xc2\x85ss"},
      {"us:er", "pass"},    {std::string("us\0er", 5), "pass"},
  };
  for (const auto& [user, pass] : refused) {
    const auto added = add(user, pass);
    ASSERT_FALSE(added) << user << " / " << pass;
    EXPECT_EQ(added.error(), "mobile.noLogin") << user << " / " << pass;
  }
  EXPECT_EQ(counter.connections(), 0);
}

TEST(MobileLogin, AcceptsWhatBasicAuthenticationCarries) {
  const std::string longest(256, 'p');
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"a", longest},
      {longest, "b"},
      {"jos\xc3\xa9",
       "contrase\xc3\xb1"
       "a"},
      {" user", "pa:ss"},
      {"user", " spaced "},
  };
  for (const auto& [user, pass] : accepted) {
    EXPECT_TRUE(check_sunshine_login(user, pass)) << user << " / " << pass;
  }
}

TEST_F(MobileAddTest, APathWithAQuoteIsRefusedBeforeAnyConnection) {
  test::ConnectionCounter counter;
  use(counter.overrides());
  const auto added = add_to_sunshine("/home/x/a\"b/launcher", kUser, kPass);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(),
            "the launcher's path holds a double quote (\"), which a start command cannot carry: "
            "move the launcher to a folder without one");
  EXPECT_EQ(counter.connections(), 0);
}

TEST_F(MobileAddTest, NothingListeningIsNotRunningButBadLoginDataComesFirst) {
  const NetOverrides closed = test::closed_port_overrides();
  use(closed);
  EXPECT_EQ(add().error(), "mobile.notRunning");
  EXPECT_EQ(add("", kPass).error(), "mobile.noLogin");
}

TEST_F(MobileAddTest, AnotherProgramOnThePortGetsNoCredentials) {
#ifdef _WIN32
  const std::string programs = "C:\\Program Files";
#else
  const std::string programs = "/programs";
#endif
  fakes.env.vars["ProgramFiles"] = programs;
  fakes.listeners.answer = ListenerOwner::Other;
  const auto added = add();
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Sunshine: the program on port 47990 is not the installed Sunshine");
  EXPECT_TRUE(host.requests().empty());
  ASSERT_EQ(fakes.listeners.asked.size(), 1u);
  EXPECT_EQ(fakes.listeners.asked[0].first, 47990);
  EXPECT_EQ(fakes.listeners.asked[0].second, fs::path(programs + "/Sunshine/sunshine.exe"));

  for (ListenerOwner owner : {ListenerOwner::Expected, ListenerOwner::Unknown}) {
    fakes.listeners.answer = owner;
    EXPECT_TRUE(add());
  }
  EXPECT_EQ(host.requests().size(), 4u);
}

TEST(SunshineAppIndex, CountsEveryElementAndMatchesTheTitleExactly) {
  const std::string t(kTitle);
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {R"({"apps":[]})", -1},
      {R"({"env":{}})", -1},
      {R"([{"name":")" + t + R"("}])", -1},
      {R"({"apps":{"name":")" + t + R"("}})", -1},
      {R"({"apps":[{"name":"Desktop"},{"name":"Steam"},{"name":")" + t + R"("}]})", 2},
      {R"({"apps":[1,null,[],{"name":")" + t + R"("},{"name":")" + t + R"("}]})", 3},
      {R"({"apps":[{"name":["BY MORVA AMD PORT PC EDITION"]},{"title":")" + t + R"("}]})", -1},
      {R"({"apps":[{"name":"by morva amd port pc edition"}]})", -1},
      {R"({"apps":[{"name":"BY\u0020MORVA AMD PORT PC EDITION"}]})", 0},
  };
  for (const auto& [text, index] : cases) {
    auto document = read_json_document(text);
    ASSERT_TRUE(document) << text;
    EXPECT_EQ(sunshine_app_index(*document), index) << text;
  }
}

class MobileStateTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  test::TempDir programs;
  test::StreamingHost host;
  std::optional<test::ForgeServices> scope;

  void SetUp() override {
    fakes.env.vars["ProgramFiles"] = programs.path().string();
    scope.emplace(fakes.services(), host.overrides());
  }
  void put_program() {
    fs::create_directories(programs.path() / "Sunshine");
    std::ofstream(programs.path() / "Sunshine" / "sunshine.exe") << "MZ";
  }
  void register_vigem(std::uint32_t type, std::string bytes) {
    fakes.registry.values[{RegistryHive::LocalMachine,
                           "SYSTEM\\CurrentControlSet\\Services\\ViGEmBus", "Start"}] = {
        type, std::move(bytes)};
  }
};

TEST_F(MobileStateTest, ReportsEachPreconditionOnItsOwn) {
  put_program();
  // A disabled driver (Start = 4) still counts: the driver is installed.
  register_vigem(4, std::string("\x04\0\0\0", 4));
  MobileState state = read_mobile_state(kExe);
  EXPECT_TRUE(state.installed);
  EXPECT_TRUE(state.running);
  EXPECT_TRUE(state.vigem);
  EXPECT_EQ(state.command, "\"/opt/PEllmar Morva/pellmar-morva-launcher\" --play");
  EXPECT_TRUE(host.requests().empty());  // a bare connection, nothing asked

  const NetOverrides closed = test::closed_port_overrides();
  scope.emplace(fakes.services(), closed);
  state = read_mobile_state(kExe);
  EXPECT_TRUE(state.installed);
  EXPECT_FALSE(state.running);
}

TEST_F(MobileStateTest, WhatDoesNotCount) {
  const fs::path folder = programs.path() / "Sunshine";
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"nothing there", [] {}},
      {"a folder of that name", [&] { fs::create_directories(folder / "sunshine.exe"); }},
      {"ProgramFiles unset",
       [&] {
         put_program();
         fakes.env.vars.erase("ProgramFiles");
       }},
      {"ProgramFiles relative",
       [&] {
         put_program();
         fakes.env.vars["ProgramFiles"] = "relative";
       }},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder);
    fakes.env.vars["ProgramFiles"] = programs.path().string();
    c.arrange();
    EXPECT_FALSE(read_mobile_state(kExe).installed) << c.what;
  }

  for (auto [type, bytes] : std::vector<std::pair<std::uint32_t, std::string>>{
           {1, std::string("4\0", 2)}, {4, std::string("\x04\0", 2)}}) {
    register_vigem(type, bytes);
    EXPECT_FALSE(read_mobile_state(kExe).vigem) << type;
  }
}

// A link that leads nowhere is no program; a link to the program is followed.
TEST_F(MobileStateTest, ALinkCountsOnlyWhenItLeadsToTheProgram) {
  const fs::path folder = programs.path() / "Sunshine";
  fakes.env.vars["ProgramFiles"] = programs.path().string();
  fs::create_directories(folder);
  PM_TEST_LINK(programs.path() / "gone.exe", folder / "sunshine.exe");
  EXPECT_FALSE(read_mobile_state(kExe).installed);
  fs::remove(folder / "sunshine.exe");
  std::ofstream(programs.path() / "real.exe") << "MZ";
  PM_TEST_LINK(programs.path() / "real.exe", folder / "sunshine.exe");
  EXPECT_TRUE(read_mobile_state(kExe).installed);
}

TEST_F(MobileStateTest, TheCommandAnswersItsMembersInOrder) {
  auto answer = mobile_state_command(Args(), CallContext());
  ASSERT_TRUE(answer) << answer.error();
  const auto exe = current_executable_path();
  ASSERT_TRUE(exe);
  EXPECT_EQ(answer->dump(), R"({"installed":false,"running":true,"vigem":false,"command":)" +
                                Json("\"" + exe->string() + "\" --play").dump() + "}");
}

TEST_F(MobileAddTest, TheCommandAnswersNullOnceAdded) {
  auto answer = mobile_add_command(Args({std::string(kUser), std::string(kPass)}), CallContext());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  const auto requests = host.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find(R"(","index":-1,)"), std::string::npos) << requests[1].body;
}

}  // namespace
}  // namespace pm
