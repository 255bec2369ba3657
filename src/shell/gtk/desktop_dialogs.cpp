/*
 * Shows GTK message and file dialogs without blocking the main loop, and lets other threads wait
 * for their answers. GtkDialogs keeps one Job per open dialog; a response signal or cancel_all()
 * leads to finish(), which takes the Job off the list, destroys the dialog and then runs its
 * callback. BlockingGtkDialogs builds on this: wait_on_loop() hands the opening of the dialog to
 * the loop and sleeps on a Waiter that the callback fills. If the callback is dropped without
 * being called, the Guard it holds answers with the fallback, so the waiting thread still wakes.
 */
#include "shell/gtk/desktop_dialogs.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace pm {
namespace {

// Button labels are mnemonics in GTK; a label from the page shows its underscores as written.
std::string literal_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // GTK shows a doubled underscore as one, so "my_mod" goes out as "my__mod".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// "zip" -> "*.[zZ][iI][pP]": GTK 3 patterns are case-sensitive, the pickers' filters are not
// meant to be. Anything that is not a plain extension (or "*") is left out.
std::optional<std::string> extension_pattern(std::string ext) {
  // One leading dot is dropped, so ".zip" and "zip" give the same pattern.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  if (ext == "*") return "*";
  // These characters have a meaning in patterns or paths. A lone "." has become empty by now and
  // is left out too.
  if (ext.empty() || ext.find_first_of("*?[]\\/") != std::string::npos) return std::nullopt;
  std::string pattern = "*.";
  for (unsigned char c : ext) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else {
      // Digits, dots and the bytes of non-ASCII letters stay as they are, so "7z" gives "*.7[zZ]".
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// A warning or an error keeps its own icon even when it asks something; only an Info request can
// get the question icon.
GtkMessageType message_type(const MessageDialogRequest& request) {
  switch (request.kind) {
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
      break;
  }
  return request.question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

// One answer handed from the main loop to a waiting thread. When the last holder of the
// Guard goes away unanswered (the work was dropped with the window), the fallback is answered.
template <class T>
struct Waiter {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<T> value;

  void answer(T v) {
    std::lock_guard lock(mutex);
    // The first answer stands: the fallback that the Guard gives later changes nothing once a real
    // answer is in.
    if (value) return;
    value = std::move(v);
    answered.notify_all();
  }
  bool has_value() {
    std::lock_guard lock(mutex);
    return value.has_value();
  }
  T wait() {
    std::unique_lock lock(mutex);
    // The condition also covers an answer that came before this wait began, and wake-ups without
    // an answer.
    answered.wait(lock, [&] { return value.has_value(); });
    return *value;
  }
};

template <class T>
struct Guard {
  Guard(std::shared_ptr<Waiter<T>> w, T f) : waiter(std::move(w)), fallback(std::move(f)) {}
  // A copy would give the fallback when it was destroyed, perhaps while the real answer is still
  // to come.
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() { waiter->answer(std::move(fallback)); }
  std::shared_ptr<Waiter<T>> waiter;
  T fallback;
};

// Runs `start(answer)` on the main loop and waits for the answer.
template <class T, class Start>
T wait_on_loop(MainLoopQueue& queue, T fallback, Start start) {
  // Both sides share the Waiter, so it outlives whichever of them finishes first.
  auto waiter = std::make_shared<Waiter<T>>();
  auto guard = std::make_shared<Guard<T>>(waiter, fallback);
  auto answer = [guard](T v) { guard->waiter->answer(std::move(v)); };
  // On the loop's own thread a plain wait would stop the very loop that has to deliver the answer,
  // so the loop is turned by hand instead.
  if (queue.on_loop_thread()) {
    if (queue.is_shut()) return fallback;
    start(std::move(answer));
    // Our own hold must go before waiting; with it, a dropped callback would never be the last
    // holder and the fallback would never come.
    guard.reset();
    while (!waiter->has_value()) g_main_context_iteration(queue.context(), TRUE);
    return waiter->wait();
  }
  if (!queue.post([start, answer = std::move(answer)]() mutable { start(std::move(answer)); }))
    return fallback;
  // From here on only the queued work and the dialog's callback keep the Guard alive.
  guard.reset();
  return waiter->wait();
}

}  // namespace

// The Job's address is the data of the signal handler. It therefore lives on the heap behind a
// unique_ptr, and finish() disconnects the handler before the Job is freed.
struct GtkDialogs::Job {
  GtkDialogs* owner = nullptr;
  GObject* dialog = nullptr;  // a GtkDialog widget, or a GtkNativeDialog we hold a ref on
  bool native = false;
  // Message dialogs use only the bool and pickers only the paths.
  std::function<void(bool, std::vector<std::filesystem::path>)> done;
};

GtkDialogs::GtkDialogs() = default;
// Dialogs still open are answered as cancelled here, so what their callbacks use must still exist.
GtkDialogs::~GtkDialogs() { cancel_all(); }

void GtkDialogs::show_message(GtkWindow* parent, const MessageDialogRequest& request,
                              Answered done) {
  // The message is an argument of "%s", so a percent sign in it stays text and is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(request),
                                             GTK_BUTTONS_NONE, "%s", request.message.c_str());
  if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // The response codes carry the answer, not the labels: YES and OK count as accepted, while
  // closing the dialog without a button gives another code and so false.
  if (request.question) {
    gtk_dialog_add_button(
        GTK_DIALOG(dialog),
        literal_label(request.cancel_label.empty() ? "No" : request.cancel_label).c_str(),
        GTK_RESPONSE_NO);
    gtk_dialog_add_button(
        GTK_DIALOG(dialog),
        literal_label(request.ok_label.empty() ? "Yes" : request.ok_label).c_str(),
        GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          literal_label(request.ok_label.empty() ? "OK" : request.ok_label).c_str(),
                          GTK_RESPONSE_OK);
  }
  auto job = std::make_unique<Job>();
  job->owner = this;
  job->dialog = G_OBJECT(dialog);
  job->done = [done = std::move(done)](bool yes, std::vector<std::filesystem::path>) { done(yes); };
  // The raw pointer stays valid when the Job moves into jobs_, because only its ownership moves.
  g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogs::on_dialog_response), job.get());
  jobs_.push_back(std::move(job));
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::show_open(GtkWindow* parent, const OpenDialogRequest& request, Picked done) {
  // The reference returned here is ours, and finish() releases it.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), parent,
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  if (!request.directory) {
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      bool any = false;
      for (const auto& ext : f.extensions) {
        if (auto pattern = extension_pattern(ext)) {
          gtk_file_filter_add_pattern(filter, pattern->c_str());
          any = true;
        }
      }
      // A filter without patterns matches no file, so one whose extensions were all left out is
      // not offered. The chooser takes over the floating reference of a filter it gets; an unused
      // one is sunk and released here.
      if (any)
        gtk_file_chooser_add_filter(chooser, filter);
      else
        g_object_unref(g_object_ref_sink(filter));
    }
  }
  if (request.default_path) {
    // With an error code the checks do not throw on an unreadable path. A folder is opened and an
    // existing file is selected; for a missing "/a/new.txt" the picker starts in "/a" if that is a
    // folder.
    std::error_code ec;
    const auto& p = *request.default_path;
    if (std::filesystem::is_directory(p, ec))
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    else if (std::filesystem::exists(p, ec))
      gtk_file_chooser_set_filename(chooser, p.c_str());
    else if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  auto job = std::make_unique<Job>();
  job->owner = this;
  job->dialog = G_OBJECT(native);
  job->native = true;
  job->done = [done = std::move(done)](bool, std::vector<std::filesystem::path> paths) {
    done(std::move(paths));
  };
  g_signal_connect(native, "response", G_CALLBACK(&GtkDialogs::on_native_response), job.get());
  jobs_.push_back(std::move(job));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkDialogs::on_dialog_response(GtkDialog*, gint response, gpointer data) {
  auto* job = static_cast<Job*>(data);
  job->owner->finish(job, response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK, {});
}

void GtkDialogs::on_native_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<Job*>(data);
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and each name in it belong to the caller, so both are freed once the paths have
    // been copied.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n; n = n->next) {
      paths.emplace_back(static_cast<const char*>(n->data));
      g_free(n->data);
    }
    g_slist_free(names);
  }
  job->owner->finish(job, response == GTK_RESPONSE_ACCEPT, std::move(paths));
}

void GtkDialogs::finish(Job* job, bool accepted, std::vector<std::filesystem::path> paths) {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.get() == job; });
  // A Job no longer in the list has had its answer, so its callback is not run twice.
  if (it == jobs_.end()) return;
  // The Job leaves the list before any callback runs, since a callback may open another dialog or
  // cancel them all.
  std::unique_ptr<Job> owned = std::move(*it);
  jobs_.erase(it);
  // Disconnected first, so nothing that the destruction sets off can come back through the
  // handler.
  g_signal_handlers_disconnect_by_data(owned->dialog, owned.get());
  if (owned->native) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(owned->dialog));
    // gtk_native_dialog_destroy() does not release our reference, so that is done separately; a
    // widget dialog needs no such step.
    g_object_unref(owned->dialog);
  } else {
    gtk_widget_destroy(GTK_WIDGET(owned->dialog));
  }
  owned->done(accepted, std::move(paths));
}

// Each finish() removes the first entry, so the loop ends with an empty list and also takes
// dialogs that a callback opens meanwhile.
void GtkDialogs::cancel_all() {
  while (!jobs_.empty()) finish(jobs_.front().get(), false, {});
}

BlockingGtkDialogs::BlockingGtkDialogs(std::shared_ptr<MainLoopQueue> queue, GtkDialogs* dialogs,
                                       std::function<GtkWindow*()> parent)
    : queue_(std::move(queue)), dialogs_(dialogs), parent_(std::move(parent)) {}

bool BlockingGtkDialogs::run_message(const MessageDialogRequest& request) {
  // Local copies let the lambda capture by value without holding this. It calls parent() on the
  // loop thread, where the window pointer is kept.
  GtkDialogs* dialogs = dialogs_;
  auto parent = parent_;
  return wait_on_loop<bool>(*queue_, false, [=](std::function<void(bool)> answer) {
    dialogs->show_message(parent(), request, std::move(answer));
  });
}

std::optional<std::filesystem::path> BlockingGtkDialogs::run_open(
    const OpenDialogRequest& request) {
  using Paths = std::vector<std::filesystem::path>;
  GtkDialogs* dialogs = dialogs_;
  auto parent = parent_;
  Paths picked = wait_on_loop<Paths>(*queue_, {}, [=](std::function<void(Paths)> answer) {
    dialogs->show_open(parent(), request, std::move(answer));
  });
  // No paths means the picker was cancelled or could not be shown.
  if (picked.empty()) return std::nullopt;
  return picked.front();
}

bool BlockingGtkDialogs::ask(const std::string& title, const std::string& message) {
  MessageDialogRequest request;
  request.title = title;
  request.message = message;
  request.question = true;
  return run_message(request);
}

void BlockingGtkDialogs::message(const std::string& title, const std::string& message,
                                 MessageKind kind) {
  MessageDialogRequest request;
  request.title = title;
  request.message = message;
  request.kind = kind;
  // The result does not matter here, but the call still waits until the dialog is closed.
  run_message(request);
}

std::optional<std::filesystem::path> BlockingGtkDialogs::pick_file(
    const std::string& title, const std::vector<FileFilter>& filters) {
  OpenDialogRequest request;
  request.title = title;
  request.filters = filters;
  return run_open(request);
}

std::optional<std::filesystem::path> BlockingGtkDialogs::pick_folder(const std::string& title) {
  OpenDialogRequest request;
  request.title = title;
  request.directory = true;
  return run_open(request);
}

}  // namespace pm
