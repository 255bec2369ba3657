// The Windows window shows the launcher's page only: on the stand-in of the web view library,
// whose browser controller plays navigations, drops, new-window requests and calls from
// other documents the way the system web view would.
#include <gtest/gtest.h>

#include <mutex>

#include "shell/page_protocol.hpp"
#include "shell/windows/desktop_bridge.hpp"
#include "shell/windows/desktop_host.hpp"
#include "shell/windows/page_guard.hpp"
#include "standin_side.hpp"

namespace pm::windows {
namespace {

constexpr char kPage[] = "http://127.0.0.1:1/index.html";

// What standin_play answers.
constexpr int kShown = 1, kRefused = 0, kIgnored = 2;

class PageOriginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    side().reset(0);
    auto loaded = WebviewLibrary::load(StandinSide::path());
    ASSERT_TRUE(loaded) << loaded.error();
    library_ = *loaded;
    context_ = build_app_context();
  }

  Result<std::unique_ptr<DesktopHost>> create() {
    HostOptions options;
    options.handler = [this](CommandCall call) {
      {
        std::lock_guard lock(mutex_);
        ran_.push_back(call.name);
      }
      call.responder->resolve("true");
      return true;
    };
    DesktopParts parts;
    parts.primary_button_down = [] { return false; };
    return DesktopHost::create(library_, context_, std::move(options), std::move(parts));
  }

  void open() {
    auto created = create();
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(*created);
    host_->show(kPage);
  }

  void drive(const std::function<void()>& page) { drive_window(*host_, page); }

  std::vector<std::string> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  static StandinSide& side() { return StandinSide::get(); }

  WebviewLibrary library_;
  AppContext context_;
  std::unique_ptr<DesktopHost> host_;
  std::mutex mutex_;
  std::vector<std::string> ran_;
};

TEST(PageAddress, OnlyThePagesOriginFollowedByItsPath) {
  const std::string origin = "http://127.0.0.1:4312";
  struct Case {
    std::string address;
    bool page;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4312/index.html", true},
      {"http://127.0.0.1:4312/", true},
      {"http://127.0.0.1:4312/index.html?x=1#saves", true},
      {"http://127.0.0.1:4312", false},  // the web view always gives a path
      {"http://127.0.0.1:43120/index.html", false},
      {"http://127.0.0.1:4312@example.com/", false},
      {"http://127.0.0.1:4312.example.com/", false},
      {"https://127.0.0.1:4312/index.html", false},
      {"http://localhost:4312/index.html", false},
      {"http://127.0.0.1:4313/index.html", false},
      {"file:///C:/Users/player/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_page_address(c.address, origin), c.page) << c.address;
  EXPECT_FALSE(is_page_address("http://127.0.0.1:4312/index.html", ""));
  EXPECT_EQ(origin_of("http://127.0.0.1:4312/index.html"), origin);
  EXPECT_EQ(origin_of("http://127.0.0.1:4312"), origin);
}

TEST_F(PageOriginWindowTest, SetsTheWebViewUpBeforeItShowsThePage) {
  open();
  EXPECT_EQ(side().all("background"), std::vector<std::string>{"#0c0b0eff"});
  EXPECT_EQ(side().all("external-drop"), std::vector<std::string>{"0"});
  EXPECT_EQ(side().all("zoom-control"), std::vector<std::string>{"0"});
  EXPECT_EQ(side().all("accelerator-keys"), std::vector<std::string>{"0"});
  EXPECT_EQ(side().all("handler"),
            (std::vector<std::string>{"navigation-starting", "new-window-requested"}));
  // All of it before the page is asked for, and before the bridge is in place.
  const std::vector<std::string> order = side().all("order");
  const auto at = [&](const std::string& kind) {
    return std::find(order.begin(), order.end(), kind) - order.begin();
  };
  for (const char* kind :
       {"background", "external-drop", "zoom-control", "accelerator-keys", "handler"}) {
    EXPECT_LT(at(kind), at("bind")) << kind;
    EXPECT_LT(at(kind), at("navigate")) << kind;
  }
  // The page itself is let through.
  EXPECT_EQ(side().all("navigation"), std::vector<std::string>{std::string(kPage) + " shown"});
  host_.reset();
  // Everything taken from the web view is given back before it goes.
  EXPECT_EQ(side().all("held"), std::vector<std::string>{"0 0"});
  EXPECT_EQ(side().count("handler-removed"), 2);
}

TEST_F(PageOriginWindowTest, ShowsNothingButThePagesOrigin) {
  open();
  struct Case {
    const char* kind;
    std::string address;
    int expected;
  };
  const std::vector<Case> cases = {
      {"navigate", "http://127.0.0.1:1/index.html#saves", kShown},
      {"navigate", "http://127.0.0.1:1/", kShown},
      {"navigate", "http://127.0.0.1:10/index.html", kRefused},
      {"navigate", "http://127.0.0.1:2/index.html", kRefused},
      {"navigate", "http://localhost:1/index.html", kRefused},
      {"navigate", "http://127.0.0.1:1@example.com/", kRefused},
      {"navigate", "https://example.com/", kRefused},
      {"navigate", "file:///C:/Users/player/Downloads/purge.html", kRefused},
      {"navigate", "data:text/html,<b>x</b>", kRefused},
      {"navigate", "about:blank", kRefused},
      // A file or link dropped onto the window is not the web view's to open.
      {"drop", "file:///C:/Users/player/Downloads/purge.svg", kIgnored},
      {"drop", "https://example.com/purge.html", kIgnored},
      // window.open, of any address, opens no window.
      {"new-window", "https://example.com/", kRefused},
      {"new-window", "http://127.0.0.1:1/index.html", kRefused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(side().play(c.kind, c.address), c.expected) << c.kind << " " << c.address;
}

TEST_F(PageOriginWindowTest, AnswersOnlyCallsOfADocumentOfThePagesOrigin) {
  open();
  const std::string refused =
      error_message(Json(), "the call does not come from the launcher's page");
  struct Case {
    std::string source;  // the document the web view shows at the call
    std::string command;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1/index.html", "get_state", R"({"id":1,"ok":true})"},
      {"file:///C:/Users/player/Downloads/purge.html", "storage_purge", refused},
      {"https://example.com/", "uninstall_release", refused},
      {"http://127.0.0.1:10/index.html", "change_saves", refused},
      {"about:blank", "update_launcher", refused},
      {"http://127.0.0.1:1/index.html#saves", "get_state", R"({"id":1,"ok":true})"},
  };
  std::vector<std::string> answers;
  drive([&] {
    for (const auto& c : cases) {
      side().play("source", c.source);
      answers.push_back(
          side().call(R"({"id":1,"kind":"invoke","name":")" + c.command + R"(","args":{}})"));
    }
  });
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[i], cases[i].answer) << cases[i].source;
  EXPECT_EQ(ran(), (std::vector<std::string>{"get_state", "get_state"}));
}

TEST_F(PageOriginWindowTest, WithoutExternalDropADroppedFileIsStillNotShown) {
  side().lack("controller4");
  open();
  EXPECT_EQ(side().count("external-drop"), 0);
  // The web view takes the drop as a navigation, which is cancelled.
  EXPECT_EQ(side().play("drop", "file:///C:/Users/player/Downloads/purge.html"), kRefused);
  EXPECT_EQ(side().play("navigate", "http://127.0.0.1:1/index.html"), kShown);
}

// A runtime without what the window needs opens no window: the page opens in the browser,
// with the reason told.
TEST(PageOriginStartTest, AnOldRuntimeOpensTheBrowserInstead) {
  const AppContext context = build_app_context();
  struct Case {
    const char* lacks;
    std::string told;  // a part of what is told
  };
  const std::vector<Case> cases = {
      {"controller", "too old: it has no ICoreWebView2Controller"},
      {"controller2", "too old: it has no ICoreWebView2Controller2"},
      {"settings3", "too old: it has no ICoreWebView2Settings3"},
  };
  for (const auto& c : cases) {
    StandinSide::get().reset(0);
    StandinSide::get().lack(c.lacks);
    std::vector<std::string> told;
    int fallbacks = 0;
    DesktopStart start;
    start.library = StandinSide::path();
    start.tell = [&](const std::string& text) { told.push_back(text); };
    start.fallback = [&](const AppContext&, HostOptions) -> Status {
      ++fallbacks;
      return {};
    };
    HostOptions options;
    options.handler = [](CommandCall) { return false; };
    EXPECT_TRUE(run_desktop_window(context, std::move(options), std::move(start))) << c.lacks;
    EXPECT_EQ(fallbacks, 1) << c.lacks;
    ASSERT_EQ(told.size(), 1u) << c.lacks;
    EXPECT_NE(told[0].find(c.told), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("opens in the browser"), std::string::npos) << told[0];
    // The page was never asked for, and the web view got back what was taken of it.
    EXPECT_EQ(StandinSide::get().count("navigate"), 0) << c.lacks;
    EXPECT_EQ(StandinSide::get().all("held"), std::vector<std::string>{"0 0"}) << c.lacks;
  }
  StandinSide::get().reset(0);
}

}  // namespace
}  // namespace pm::windows
