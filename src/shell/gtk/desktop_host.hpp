#pragma once
// The desktop window: a GTK window holding a WebKit web view that shows the embedded page
// from the application's own URI scheme. run_desktop_host() wraps it; tests drive it on
// their own main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_context.hpp"
#include "platform/dialogs.hpp"
#include "shell/gtk/desktop_dialogs.hpp"
#include "shell/gtk/desktop_loop.hpp"
#include "shell/hosts.hpp"
#include "shell/shell.hpp"

namespace pm {

class DesktopHost final : public Shell, public MainWindow {
 public:
  static constexpr std::string_view kScheme = "pellmar";
  static constexpr std::string_view kHost = "app";
  // The page's origin; also the command channel's origin in its security policy.
  static constexpr std::string_view kOrigin = "pellmar://app";

  // Builds the window (not yet shown) on the calling thread, which must have initialised GTK
  // and runs the default main context. While the host lives it is the current shell and its
  // dialogs are the process's Dialogs service.
  DesktopHost(const AppContext& context, HostOptions options);
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Shows the window and starts loading the page.
  void show();
  // Runs a main loop until the window is gone.
  void run();

  GtkWindow* gtk_window() const { return window_; }  // nullptr once the window is gone
  WebKitWebView* web_view() const { return view_; }
  bool page_loaded() const { return page_loaded_; }
  bool window_gone() const { return window_ == nullptr; }
  // Navigations and new windows refused so far.
  int refused_navigations() const { return refused_navigations_; }

  // Shell
  void send_event(const std::string& name, const Json& payload) override;
  MainWindow& main_window() override { return *this; }
  // MainWindow; both are safe from any thread and act on the main loop.
  void close() override;
  void destroy() override;

 private:
  struct Press {
    guint button;
    gint x_root, y_root;
    guint32 time;
  };
  void build_window();
  void build_web_view();
  bool is_own_uri(const char* uri) const;
  void serve(WebKitURISchemeRequest* request);
  void handle_message(std::string_view text);
  void run_shell_operation(const std::string& key, const Json& args,
                           std::shared_ptr<pm::Responder> responder);
  void request_close();
  void destroy_now();
  void on_window_destroyed();
  void deliver(std::string script);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer owner);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  const AppContext& context_;
  HostOptions options_;
  std::string csp_;
  std::shared_ptr<MainLoopQueue> queue_;
  GtkDialogs dialogs_;
  std::unique_ptr<BlockingGtkDialogs> blocking_dialogs_;
  Dialogs* previous_dialogs_ = nullptr;
  Shell* previous_shell_ = nullptr;

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  DesktopHost** scheme_owner_ = nullptr;  // the scheme handler's way back; cleared on exit
  WebKitUserContentManager* content_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::optional<Press> last_press_;
  bool page_loaded_ = false;
  int refused_navigations_ = 0;
};

}  // namespace pm
