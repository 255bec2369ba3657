// The window's own parts as the system sees them: the dialogs it makes for itself, its answer
// to the system's hit test, and where it opens. The web view is the tests' stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/services.hpp"
#include "shell/windows/desktop_host.hpp"
#include "shell/windows/window_frame.hpp"
#include "standin_side.hpp"

namespace pm::windows {
namespace {

// While it lives, every dialog window this thread would create is noted with its owner and
// not created at all, so the dialog call returns at once instead of waiting for a person.
class DialogCatcher {
 public:
  DialogCatcher() {
    owners().clear();
    hook_ = ::SetWindowsHookExW(WH_CBT, &DialogCatcher::on_cbt, nullptr, ::GetCurrentThreadId());
  }
  ~DialogCatcher() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
  }
  DialogCatcher(const DialogCatcher&) = delete;
  DialogCatcher& operator=(const DialogCatcher&) = delete;

  bool hooked() const { return hook_ != nullptr; }
  // The owner of each dialog window asked for, in order.
  static std::vector<HWND>& owners() {
    static std::vector<HWND> list;
    return list;
  }

 private:
  static LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
      wchar_t name[16] = {};
      ::GetClassNameW(reinterpret_cast<HWND>(wparam), name, 16);
      if (std::wstring_view(name) == L"#32770") {  // the system's dialog class
        owners().push_back(reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs->hwndParent);
        return 1;  // refuses the window
      }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }
  HHOOK hook_ = nullptr;
};

class DesktopWindowNative : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in creates web views again after a test that made it refuse.
    StandinSide::get().reset(0);
    auto loaded = WebviewLibrary::load(StandinSide::path());
    ASSERT_TRUE(loaded) << loaded.error();
    library_ = *loaded;
    context_ = build_app_context();
  }

  // The window with the system's own dialogs, as the launcher has it.
  void open() {
    auto created = DesktopHost::create(library_, context_, HostOptions{}, DesktopParts{});
    ASSERT_TRUE(created) << created.error();
    host_ = std::move(*created);
    host_->show("http://127.0.0.1:1/index.html");
  }

  LRESULT hit_test(POINT screen) {
    return ::SendMessageW(host_->hwnd(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  }

  WebviewLibrary library_;
  AppContext context_;
  std::unique_ptr<DesktopHost> host_;
};

TEST_F(DesktopWindowNative, ItsOwnDialogsBelongToTheWindow) {
  open();
  Dialogs* dialogs = services().dialogs;
  ASSERT_NE(dialogs, nullptr);
  DialogCatcher catcher;
  ASSERT_TRUE(catcher.hooked());
  EXPECT_FALSE(dialogs->ask("PEllmar Morva", "Sure?"));
  dialogs->message("PEllmar Morva", "Done", MessageKind::Error);
  EXPECT_FALSE(dialogs->pick_folder("Where"));
  EXPECT_FALSE(dialogs->pick_file("Which", {{"ZIP", {"zip"}}}));
  EXPECT_EQ(DialogCatcher::owners(), std::vector<HWND>(4, host_->hwnd()));
}

// The system asks in screen coordinates; the window answers for its own edges wherever it
// stands on the screen.
TEST_F(DesktopWindowNative, AnswersTheSystemsHitTestAtItsEdges) {
  open();
  const UINT dpi = ::GetDpiForWindow(host_->hwnd()) ? ::GetDpiForWindow(host_->hwnd()) : 96;
  const int edge = scaled(kResizeBorder, dpi) / 2;
  RECT w{};
  ::GetWindowRect(host_->hwnd(), &w);
  ASSERT_GT(w.left, 0) << "a window at the screen's corner would not tell screen from window";
  const LONG mid_x = (w.left + w.right) / 2, mid_y = (w.top + w.bottom) / 2;
  struct Case {
    POINT at;
    LRESULT expected;
  };
  const std::vector<Case> cases = {
      {{w.left, w.top}, HTTOPLEFT},     {{w.right - 1, w.bottom - 1}, HTBOTTOMRIGHT},
      {{w.left + edge, mid_y}, HTLEFT}, {{w.right - 1 - edge, mid_y}, HTRIGHT},
      {{mid_x, w.top + edge}, HTTOP},   {{mid_x, w.bottom - 1 - edge}, HTBOTTOM},
      {{mid_x, mid_y}, HTCLIENT},       {{w.left + 4 * edge + 8, w.top + 4 * edge + 8}, HTCLIENT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hit_test(c.at), c.expected) << c.at.x - w.left << "," << c.at.y - w.top;

  // Maximised it has no edges to resize by.
  ::ShowWindow(host_->hwnd(), SW_MAXIMIZE);
  ASSERT_TRUE(::IsZoomed(host_->hwnd()));
  RECT m{};
  ::GetWindowRect(host_->hwnd(), &m);
  EXPECT_EQ(hit_test({m.left, m.top}), HTCLIENT);
  EXPECT_EQ(hit_test({m.right - 1, (m.top + m.bottom) / 2}), HTCLIENT);
}

TEST_F(DesktopWindowNative, AWindowThatCannotBeResizedHasNoEdges) {
  context_.window.resizable = false;
  open();
  RECT w{};
  ::GetWindowRect(host_->hwnd(), &w);
  EXPECT_EQ(hit_test({w.left, w.top}), HTCLIENT);
  EXPECT_EQ(hit_test({w.right - 1, w.bottom - 1}), HTCLIENT);
}

TEST_F(DesktopWindowNative, OpensCentredOnThePrimaryScreensWorkArea) {
  open();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(
      ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& work = monitor.rcWork;
  RECT w{};
  ::GetWindowRect(host_->hwnd(), &w);
  ASSERT_LE(w.right - w.left, work.right - work.left) << "the screen is too small to tell";
  ASSERT_LE(w.bottom - w.top, work.bottom - work.top) << "the screen is too small to tell";
  // Equal room on either side, but for the odd pixel of an odd difference.
  EXPECT_LE(std::abs((w.left - work.left) - (work.right - w.right)), 1)
      << w.left << " of " << work.left << ".." << work.right;
  EXPECT_LE(std::abs((w.top - work.top) - (work.bottom - w.bottom)), 1)
      << w.top << " of " << work.top << ".." << work.bottom;
}

}  // namespace
}  // namespace pm::windows
