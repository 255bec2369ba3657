// The Windows window on a stand-in of the web view library (built by the tests with the same
// C interface), and the real library as far as it goes without the system web view.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/close_guard.hpp"
#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "shell/bridge_core.hpp"
#include "shell/page_protocol.hpp"
#include "shell/windows/desktop_bridge.hpp"
#include "shell/windows/desktop_host.hpp"
#include "shell/windows/window_frame.hpp"
#include "standin_side.hpp"
#include "tasks/operation_flags.hpp"
#include "util/folder_text.hpp"

namespace pm::windows {
namespace {

// Dialogs that answer as scripted and remember what they were asked.
class ScriptedDialogs final : public Dialogs {
 public:
  bool yes = true;
  // Left unset, these stand for a dialog closed without a choice, which reaches the page as null.
  std::optional<std::filesystem::path> folder, file;
  // Holds one entry per call in call order, starting with the kind of dialog. A question or
  // message adds its text, as in "ask T: Sure?", while a pick records its title alone, as in
  // "folder Where".
  std::vector<std::string> asked;

  bool ask(const std::string& title, const std::string& message) override {
    std::lock_guard lock(mutex_);
    asked.push_back("ask " + title + ": " + message);
    return yes;
  }
  void message(const std::string& title, const std::string& message, MessageKind) override {
    std::lock_guard lock(mutex_);
    asked.push_back("message " + title + ": " + message);
  }
  std::optional<std::filesystem::path> pick_file(const std::string& title,
                                                 const std::vector<FileFilter>&) override {
    std::lock_guard lock(mutex_);
    asked.push_back("file " + title);
    return file;
  }
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override {
    std::lock_guard lock(mutex_);
    asked.push_back("folder " + title);
    return folder;
  }

 private:
  // Guards the record while dialogs are being asked. The tests set the answers before driving the
  // window and read the record after it, without this lock.
  std::mutex mutex_;
};

class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StandinSide::get().reset(0);
    auto loaded = WebviewLibrary::load(StandinSide::path());
    ASSERT_TRUE(loaded) << loaded.error();
    library_ = *loaded;
    context_ = build_app_context();
    dialogs_ = std::make_shared<ScriptedDialogs>();
  }

  void open(HostOptions options = {}) {
    // Only a missing handler is filled in. The close tests pass options with just on_close_request
    // and still get this one.
    if (!options.handler) {
      options.handler = [](CommandCall call) {
        if (call.name == "set_install_dir") {
          // Only the command's own reading of its arguments, which answers raw ones too.
          const CommandDef* def = find_command(call.name);
          auto read = read_args(def->name, def->args, call.args);
          // The call is rejected either way, so nothing gets installed. "read" means the arguments
          // were accepted; with a lone surrogate in the folder the answer is the refusal from
          // read_args instead.
          call.responder->reject(read ? "read" : read.error());
          return true;
        }
        // Returning false leaves the call unanswered here, and the host then answers that the
        // command was not found, as the "nope" case expects.
        if (call.name != "ping") return false;
        // Echoes the arguments, so {"n":2} comes back as {"pong":{"n":2}}. std::get throws on a
        // raw payload, so ping may only be sent with arguments that parse as JSON.
        call.responder->resolve(R"({"pong":)" + std::get<Json>(call.args).dump() + "}");
        return true;
      };
    }
    DesktopParts parts;
    parts.dialogs = dialogs_;
    // The host asks this in place of the real mouse, so a test decides whether the button counts
    // as held. It is read at each call, which lets a test change it midway.
    parts.primary_button_down = [this] { return button_down_.load(); };
    auto created = DesktopHost::create(library_, context_, std::move(options), std::move(parts));
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(*created);
    host_->show("http://127.0.0.1:1/index.html");
  }

  void drive(const std::function<void()>& page) { drive_window(*host_, page); }

  StandinSide& standin() { return StandinSide::get(); }

  WebviewLibrary library_;
  AppContext context_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::atomic<bool> button_down_{true};
  // Declared last so that it is destroyed first: the host's button check reads button_down_
  // through this fixture, and the members above must outlive it.
  std::unique_ptr<DesktopHost> host_;
};

TEST_F(DesktopWindowTest, InstallsTheBridgeBindsItsEntryAndOpensThePage) {
  ASSERT_EQ(current_shell(), nullptr);
  open();
  EXPECT_EQ(standin().text("create", 0), "window");
  ASSERT_EQ(standin().count("init"), 1);
  EXPECT_EQ(standin().text("init", 0), desktop_bridge_script());
  EXPECT_EQ(standin().text("bind", 0), kPostBinding);
  EXPECT_EQ(standin().text("navigate", 0), "http://127.0.0.1:1/index.html");
  // The bridge is in place before the page is asked for, so it runs before the page's script.
  std::vector<std::string> order;
  for (int i = 0; i < standin().count("order"); ++i) {
    std::string kind = standin().text("order", i);
    if (kind == "create" || kind == "bind" || kind == "init" || kind == "navigate")
      order.push_back(std::move(kind));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"create", "bind", "init", "navigate"}));
  EXPECT_EQ(current_shell(), host_.get());
  EXPECT_EQ(services().dialogs, dialogs_.get());
  drive([] {});
  EXPECT_EQ(standin().count("terminate"), 1);
  // No shell was current before open(), so none may be current once the host has gone.
  Shell* previous = nullptr;
  // Destroyed here rather than with the fixture, so that its clean-up can be checked: the web view
  // is destroyed once, and the host is neither the current shell nor the source of the dialogs any
  // more.
  host_.reset();
  EXPECT_EQ(standin().count("destroy"), 1);
  EXPECT_EQ(current_shell(), previous);
  EXPECT_NE(services().dialogs, dialogs_.get());
}

TEST_F(DesktopWindowTest, AnswersEveryCallThroughItsPromise) {
  open();
  struct Case {
    std::string message, answer;
  };
  // Answers are compared as whole strings, so key order and spacing count. A message whose id can
  // be read is answered under that id even when it holds no call, as with id 9; "not json" has
  // none and is answered under null.
  const std::vector<Case> cases = {
      {R"({"id":1,"kind":"invoke","name":"ping","args":{"n":2}})",
       R"({"id":1,"ok":{"pong":{"n":2}}})"},
      {R"({"id":2,"kind":"invoke","name":"nope","args":null})",
       error_message(2, command_not_found_text("nope"))},
      {R"({"id":3,"kind":"shell","name":"window:set_size","args":null})",
       error_message(3, "Command window:set_size not allowed by ACL")},
      {R"({"id":4,"kind":"shell","name":"event:listen","args":{"event":"x"}})",
       R"({"id":4,"ok":null})"},
      {R"({"id":5,"kind":"other","name":"ping"})", error_message(5, "unknown call kind")},
      {R"({"id":6,"kind":"invoke"})", error_message(6, "the call has no command name")},
      // A lone surrogate, as JavaScript writes it: the folder's own refusal in a chosen folder,
      // and wherever else it stands an answer under the call's id.
      {R"({"id":7,"kind":"invoke","name":"set_install_dir","args":{"dir":"C:\\a\ud800"}})",
       error_message(7, kFolderNotUnicodeText)},
      {R"({"id":8,"kind":"invoke","name":"ping\ud800","args":{"n":2}})",
       error_message(8, "the call could not be read")},
      {R"({"id":9})", error_message(9, "the call could not be read")},
      {"not json", error_message(Json(), "the call could not be read")},
  };
  std::vector<std::string> answers;
  drive([&] {
    for (const auto& c : cases) answers.push_back(standin().call(c.message));
  });
  // Checked before indexing, since the loop below reads one answer for each case.
  ASSERT_EQ(answers.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[i], cases[i].answer) << cases[i].message;
}

TEST_F(DesktopWindowTest, DeliversEventsFromAnyThreadByEvaluation) {
  open();
  const Json payload = {{"done", 3}, {"of", 7}};
  // Stays negative if the page code never ran or no matching script was found, which the assertion
  // below catches before the index is used.
  int index = -1;
  drive([&] {
    // The sending thread has finished before the wait begins, but the script may be evaluated
    // later, so the test waits for it instead of looking once.
    std::thread([&] { host_->send_event("prepare_progress", payload); }).join();
    index = standin().wait("eval", "window.__LAUNCHER_DELIVER__");
  });
  ASSERT_GE(index, 0);
  EXPECT_EQ(standin().text("eval", index),
            deliver_script(event_message("prepare_progress", payload)));
}

TEST_F(DesktopWindowTest, ButtonsMinimiseMaximiseAndRestore) {
  open();
  // Each state is read right after its own call, because the next call changes it: the second
  // toggle undoes the first, and minimising comes last.
  bool minimised = false, maximised = false, restored = false;
  drive([&] {
    standin().call(R"({"id":1,"kind":"shell","name":"window:toggle_maximize","args":null})");
    maximised = ::IsZoomed(host_->hwnd());
    standin().call(R"({"id":2,"kind":"shell","name":"window:toggle_maximize","args":null})");
    restored = !::IsZoomed(host_->hwnd());
    standin().call(R"({"id":3,"kind":"shell","name":"window:minimize","args":null})");
    minimised = ::IsIconic(host_->hwnd());
  });
  EXPECT_TRUE(maximised);
  EXPECT_TRUE(restored);
  EXPECT_TRUE(minimised);
}

// Records the moves the window is asked to start, instead of starting them.
WNDPROC g_window_procedure = nullptr;
// Atomic because the window's procedure adds to it while the page code reads it, possibly on
// another thread.
std::atomic<int> g_caption_presses{0};
LRESULT CALLBACK recording_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Swallowed instead of passed on: the default handling of a caption press enters the system's
  // move loop, which would hold the window's thread until a mouse button is released.
  if (message == WM_NCLBUTTONDOWN) {
    if (wparam == HTCAPTION) ++g_caption_presses;
    return 0;
  }
  // Everything else goes to the host's own procedure, so the window still works normally under the
  // recorder.
  return ::CallWindowProcW(g_window_procedure, hwnd, message, wparam, lparam);
}

TEST_F(DesktopWindowTest, DraggingMovesTheWindowAsItsCaptionOnlyWhileTheButtonIsDown) {
  open();
  g_caption_presses = 0;
  // Needs the window, so it comes after open(), and is done before driving so that the first press
  // is caught. The call returns the procedure it replaces, which the recorder needs for passing
  // messages on.
  g_window_procedure = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      host_->hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&recording_procedure)));
  int with_button = -1, without_button = -1;
  drive([&] {
    standin().call(R"({"id":1,"kind":"shell","name":"window:start_dragging","args":null})");
    // A round trip through the window's queue: the press posted before it has been handled.
    standin().call(R"({"id":2,"kind":"shell","name":"event:listen","args":null})");
    with_button = g_caption_presses;
    // From here on the host is told that the button is up, so the next drag request must not start
    // a move.
    button_down_ = false;
    standin().call(R"({"id":3,"kind":"shell","name":"window:start_dragging","args":null})");
    standin().call(R"({"id":4,"kind":"shell","name":"event:listen","args":null})");
    without_button = g_caption_presses;
  });
  EXPECT_EQ(with_button, 1);
  // The counter is a running total and is not reset between the two requests, so still 1 means the
  // second added nothing.
  EXPECT_EQ(without_button, 1);
}

TEST(WindowFrame, HitTestFindsTheResizeEdgesAroundThePage) {
  const SIZE size{200, 100};
  struct Case {
    POINT at;
    bool maximised;
    LRESULT expected;
  };
  // With a border of 4 in a 200 by 100 window, x from 0 to 3 is the left edge and from 196 to 199
  // the right one; y from 0 to 3 is the top and from 96 to 99 the bottom. Two edges at once make a
  // corner. Points outside the window, such as x = -1 or 200, are client area, and so is every
  // point tried when maximised.
  const std::vector<Case> cases = {
      {{0, 0}, false, HTTOPLEFT},     {{199, 0}, false, HTTOPRIGHT},
      {{0, 99}, false, HTBOTTOMLEFT}, {{199, 99}, false, HTBOTTOMRIGHT},
      {{2, 50}, false, HTLEFT},       {{196, 50}, false, HTRIGHT},
      {{100, 3}, false, HTTOP},       {{100, 96}, false, HTBOTTOM},
      {{4, 4}, false, HTCLIENT},      {{100, 50}, false, HTCLIENT},
      {{0, 0}, true, HTCLIENT},       {{199, 50}, true, HTCLIENT},
      {{-1, 50}, false, HTCLIENT},    {{200, 50}, false, HTCLIENT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame_hit_test(size, c.at, 4, c.maximised), c.expected)
        << c.at.x << "," << c.at.y << (c.maximised ? " maximised" : "");
  // The page must fill just what the hit test leaves as client area: inset by 4, it runs from (4,
  // 4) to 200 - 4 = 196 and 100 - 4 = 96. Maximised, there are no edges to resize by and it takes
  // the whole window.
  const RECT framed = page_area(size, 4, false), full = page_area(size, 4, true);
  EXPECT_EQ((std::array{framed.left, framed.top, framed.right, framed.bottom}),
            (std::array<LONG, 4>{4, 4, 196, 96}));
  EXPECT_EQ((std::array{full.left, full.top, full.right, full.bottom}),
            (std::array<LONG, 4>{0, 0, 200, 100}));
}

TEST_F(DesktopWindowTest, OpensAtTheContextsSizeWithItsMinimumAndThePageInsideTheFrame) {
  open();
  // GetDpiForWindow returns 0 when it fails; 96 is the dpi of an unscaled Windows display.
  const UINT dpi = ::GetDpiForWindow(host_->hwnd()) ? ::GetDpiForWindow(host_->hwnd()) : 96;
  RECT window{};
  ::GetWindowRect(host_->hwnd(), &window);
  EXPECT_EQ(window.right - window.left, scaled(1280, dpi));
  EXPECT_EQ(window.bottom - window.top, scaled(760, dpi));
  // Starts zeroed, so the minimum sizes checked below must have been filled in by the window while
  // it handled the message.
  MINMAXINFO info{};
  ::SendMessageW(host_->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, scaled(1040, dpi));
  EXPECT_EQ(info.ptMinTrackSize.y, scaled(640, dpi));
  // The system's frame is gone: the client area is the whole window.
  RECT client{};
  ::GetClientRect(host_->hwnd(), &client);
  // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
  EXPECT_EQ(client.right, window.right - window.left);
  EXPECT_EQ(client.bottom, window.bottom - window.top);
  HWND widget = ::GetWindow(host_->hwnd(), GW_CHILD);
  ASSERT_NE(widget, nullptr);
  RECT page{};
  ::GetWindowRect(widget, &page);
  // The page is a child window and would take the mouse wherever it lies, so a strip as wide as
  // the resize border has to stay uncovered for the edges to work.
  const int border = scaled(kResizeBorder, dpi);
  EXPECT_EQ(page.left - window.left, border);
  EXPECT_EQ(window.right - page.right, border);
  drive([] {});
}

TEST_F(DesktopWindowTest, CloseGuardRefusesWhilePreparingAndClosesOnceItEnds) {
  HostOptions options;
  // Captures the fixture and not the host, which does not exist until open() has run; host_ is
  // looked up when a close is requested.
  options.on_close_request = [this] { return on_close_request(host_->window_handle()); };
  open(std::move(options));
  auto& flags = operation_flags();
  flags.prepare_running = true;
  // Cleared first, so that finding it set later shows that the refused closes asked for the
  // cancel.
  flags.cancel_requested = false;
  bool open_after_alt_f4 = false, open_after_button = false, cancel_asked = false;
  drive([&] {
    // Alt+F4 and the taskbar's close come as the system's close command.
    ::SendMessageW(host_->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // SendMessageW returns only after the window has handled the message, so the outcome can be
    // read at once.
    open_after_alt_f4 = !host_->window_gone();
    standin().call(R"({"id":1,"kind":"shell","name":"window:close","args":null})");
    open_after_button = !host_->window_gone();
    cancel_asked = flags.cancel_requested;
    flags.prepare_running = false;  // the waiter now destroys the window
    // The window goes some time after the flag falls, so the page code stays until the loop is
    // told to end.
    standin().wait("terminate", "");
  });
  EXPECT_TRUE(open_after_alt_f4);
  EXPECT_TRUE(open_after_button);
  EXPECT_TRUE(cancel_asked);
  EXPECT_TRUE(host_->window_gone());
  // The flags are shared by the whole process and are put back for the tests that follow.
  flags.cancel_requested = false;
}

TEST_F(DesktopWindowTest, ClosesWhenTheGuardAllows) {
  int asked = 0;
  HostOptions options;
  // Counts the requests and allows the first one, so a total of 1 shows that the guard was asked
  // exactly once.
  options.on_close_request = [&] { return ++asked > 0; };
  open(std::move(options));
  // Posting only queues the message, so the thread can be joined before run() starts to read the
  // queue. A sent message would wait for this thread to handle it, and the join would never
  // return.
  std::thread([this] { ::PostMessageW(host_->hwnd(), WM_CLOSE, 0, 0); }).join();
  host_->run();  // returns only once the window has gone
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(host_->window_gone());
  EXPECT_EQ(standin().count("terminate"), 1);
}

TEST_F(DesktopWindowTest, DialogsAreTheNativeOnesAndAnswerThePage) {
  open();
  dialogs_->yes = true;
  // The file answer is left unset, so the last call below shows what a pick without a choice
  // gives.
  dialogs_->folder = std::filesystem::path(L"C:\\Games\\Saves");
  std::vector<std::string> answers;
  drive([&] {
    for (
        const char* message : {
            R"({"id":1,"kind":"shell","name":"dialog:message","args":{"message":"Sure?","title":"PEllmar Morva","ask":true}})",
            R"({"id":2,"kind":"shell","name":"dialog:message","args":{"message":"Done","title":"T"}})",
            R"({"id":3,"kind":"shell","name":"dialog:open","args":{"title":"Where","directory":true}})",
            R"({"id":4,"kind":"shell","name":"dialog:open","args":{"title":"Which","multiple":true}})",
        })
      answers.push_back(standin().call(message));
  });
  // The "ask" argument decides between a question answered true or false and a plain message
  // answered null. A pick with nothing chosen is null as well, even with "multiple" set, and not
  // an empty list.
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"id":1,"ok":true})", R"({"id":2,"ok":null})",
                                               R"({"id":3,"ok":"C:\\Games\\Saves"})",
                                               R"({"id":4,"ok":null})"}));
  EXPECT_EQ(dialogs_->asked,
            (std::vector<std::string>{"ask PEllmar Morva: Sure?", "message T: Done", "folder Where",
                                      "file Which"}));
}

// The start: the real library where it can be loaded, the browser where the window cannot be
// had, with the reason told without waiting for anyone.
TEST(DesktopStartTest, TheRealLibraryLoadsAndTellsItsVersion) {
  // make_preferred turns the path's forward slashes into backslashes on Windows.
  auto library = WebviewLibrary::load(std::filesystem::path(PM_WEBVIEW_DLL).make_preferred());
  ASSERT_TRUE(library) << library.error();
  // The version is fixed here, so changing the library means changing this line too.
  EXPECT_EQ(library->version(), "0.12.0");
  EXPECT_FALSE(WebviewLibrary::load("libwebview.dll"));  // never from the search path
}

TEST(DesktopStartTest, WithoutTheWindowItSaysSoAndOpensTheBrowser) {
  const AppContext context = build_app_context();
  struct Case {
    std::string name;
    std::filesystem::path library;
    std::string told;  // a part of what is told
  };
  const std::vector<Case> cases = {
      // Wine has no system web view: the library loads and its web view is not created.
      {"real library", std::filesystem::path(PM_WEBVIEW_DLL).make_preferred(), "WebView2"},
      {"stand-in refusing", StandinSide::path(), "WebView2"},
      {"no library",
       std::filesystem::path(PM_WEBVIEW_DLL).make_preferred().parent_path() /
           L"missing-webview.dll",
       "could not be loaded"},
  };
  for (const auto& c : cases) {
    StandinSide::get().reset(1);
    std::vector<std::string> told;
    int fallbacks = 0;
    DesktopStart start;
    start.library = c.library;
    // Collects the notice instead of showing it, so nobody has to dismiss anything during the
    // test.
    start.tell = [&](const std::string& text) { told.push_back(text); };
    // Takes the place of the browser host and reports success, so no server or browser is started.
    start.fallback = [&](const AppContext&, HostOptions options) -> Status {
      ++fallbacks;
      EXPECT_TRUE(options.handler) << c.name;  // the page's commands go to the browser host
      return {};
    };
    HostOptions options;
    options.handler = [](CommandCall) { return false; };
    // Succeeds although no window was made: the fallback's success is the result of the whole
    // start.
    EXPECT_TRUE(run_desktop_window(context, std::move(options), std::move(start))) << c.name;
    EXPECT_EQ(fallbacks, 1) << c.name;
    ASSERT_EQ(told.size(), 1u) << c.name;
    // The one notice has to give both the reason, which differs by case, and the consequence,
    // which is the same for all.
    EXPECT_NE(told[0].find(c.told), std::string::npos) << c.name << ": " << told[0];
    EXPECT_NE(told[0].find("opens in the browser"), std::string::npos) << told[0];
  }
  StandinSide::get().reset(0);
}

}  // namespace
}  // namespace pm::windows
