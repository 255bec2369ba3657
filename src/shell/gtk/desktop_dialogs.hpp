#pragma once
// Native GTK dialogs of the desktop window: questions, messages and the file and folder
// pickers, shown without blocking the main loop, and the blocking Dialogs interface on top.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"
#include "shell/gtk/desktop_loop.hpp"
#include "shell/page_protocol.hpp"

namespace pm {

// The open dialogs of one window. Main loop thread only. Every `done` runs exactly once on
// the main loop: with the answer, or as cancelled (false / no paths) when the dialog is closed
// unanswered or cancel_all() removes it.
class GtkDialogs {
 public:
  using Answered = std::function<void(bool yes)>;
  using Picked = std::function<void(std::vector<std::filesystem::path>)>;

  GtkDialogs();
  ~GtkDialogs();
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  void show_message(GtkWindow* parent, const MessageDialogRequest& request, Answered done);
  void show_open(GtkWindow* parent, const OpenDialogRequest& request, Picked done);
  void cancel_all();
  std::size_t open_count() const { return jobs_.size(); }

 private:
  struct Job;
  static void on_dialog_response(GtkDialog* dialog, gint response, gpointer job);
  static void on_native_response(GtkNativeDialog* dialog, gint response, gpointer job);
  void finish(Job* job, bool accepted, std::vector<std::filesystem::path> paths);

  std::list<std::unique_ptr<Job>> jobs_;
};

// The Dialogs interface for task threads: each call is handed to the main loop and waits for
// the answer. Called on the main loop thread itself it keeps the loop running while it waits.
// Once the window is gone every call answers at once as cancelled.
class BlockingGtkDialogs : public Dialogs {
 public:
  // `dialogs` and `parent` are used only by work run on `queue`, which the owner shuts before
  // either goes away.
  BlockingGtkDialogs(std::shared_ptr<MainLoopQueue> queue, GtkDialogs* dialogs,
                     std::function<GtkWindow*()> parent);

  bool ask(const std::string& title, const std::string& message) override;
  void message(const std::string& title, const std::string& message, MessageKind kind) override;
  std::optional<std::filesystem::path> pick_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;

 private:
  bool run_message(const MessageDialogRequest& request);
  std::optional<std::filesystem::path> run_open(const OpenDialogRequest& request);

  std::shared_ptr<MainLoopQueue> queue_;
  GtkDialogs* dialogs_;
  std::function<GtkWindow*()> parent_;
};

}  // namespace pm
