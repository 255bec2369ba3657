#pragma once
// The messages the page's bridge and a desktop host exchange, whatever carries them (a web
// view's script message handler one way and script evaluation the other, on every system):
// - a call of the page: {"id": N, "kind": "invoke" | "shell", "name": NAME, "args": VALUE};
// - its answer: {"id": N, "ok": VALUE} or {"id": N, "err": TEXT};
// - an event: {"event": NAME, "payload": VALUE}.
// The keys of the shell operations and the arguments of the dialog operations belong to it;
// the loopback host carries the same operations and answers over HTTP.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dialogs.hpp"
#include "shell/shell.hpp"
#include "util/json.hpp"

namespace pm {

// The kinds of call: a command of the application, or an operation of the shell itself.
namespace call_kind {
inline constexpr std::string_view invoke = "invoke";
inline constexpr std::string_view shell = "shell";
}  // namespace call_kind

// Shell operation keys the bridge uses.
namespace shell_op {
inline constexpr std::string_view window_close = "window:close";
inline constexpr std::string_view window_minimize = "window:minimize";
inline constexpr std::string_view window_toggle_maximize = "window:toggle_maximize";
inline constexpr std::string_view window_start_dragging = "window:start_dragging";
inline constexpr std::string_view dialog_message = "dialog:message";
inline constexpr std::string_view dialog_open = "dialog:open";
inline constexpr std::string_view event_listen = "event:listen";
}  // namespace shell_op

struct PageCall {
  Json id;           // a number, echoed in the answer
  std::string kind;  // call_kind, or anything else the page sent
  std::optional<std::string> name;
  // Null when the call has none. Arguments that are JSON but for unpaired surrogate escapes
  // come as their own text, which the commands' reader answers as it does from every host.
  std::variant<Json, RawPayload> args;
};

// The call in a message of the page; nothing when the message cannot be answered (not an
// object, or without a numeric id and a kind).
std::optional<PageCall> read_page_call(const Json& message);

// The answer to a message that shows an id but holds no call that can be read.
inline constexpr std::string_view kUnreadableCallText = "the call could not be read";

// What a host reads from the JSON text of one message of the page. JavaScript writes a lone
// UTF-16 surrogate of a string as an escape ("\ud800") that the JSON reader refuses: a
// message that is JSON but for such escapes, all of them in its arguments, still holds its
// call, with the arguments as their raw text.
struct PageMessage {
  std::optional<PageCall> call;
  // The call's id, or else the numeric id the message shows, to answer kUnreadableCallText
  // under; null when there is none to read.
  Json id;
};
PageMessage read_page_message(std::string_view text);

// The answer messages, as JSON text. `json_text` is the answer's value as JSON text; text that
// is not JSON turns the answer into the error "the answer is not valid JSON".
std::string answer_message(const Json& id, std::string_view json_text);
std::string error_message(const Json& id, std::string_view error_text);
std::string event_message(std::string_view name, const Json& payload);

// Answers one call of the page by sending its answer message; safe from any thread, and only
// the first answer counts.
class MessageResponder final : public Responder {
 public:
  using Send = std::function<void(std::string message)>;
  MessageResponder(Json id, Send send) : id_(std::move(id)), send_(std::move(send)) {}

  void resolve(std::string json_text) override;
  void reject(std::string error_text) override;

 private:
  Json id_;
  Send send_;
  std::atomic<bool> done_{false};
};

// dialog:message {message, title, kind: "info" | "warning" | "error", ask, okLabel,
// cancelLabel}; answered true or false when it asks, else null.
struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  bool question = false;     // yes/no instead of a single OK
  std::string ok_label;      // empty: "Yes" (question) or "OK"
  std::string cancel_label;  // empty: "No"
};

// dialog:open {title, directory, multiple, filters: [{name, extensions}], defaultPath};
// answered null when nothing was picked, else the path, or a list of paths when `multiple`.
struct OpenDialogRequest {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> default_path;
};

// Missing or mistyped arguments read as their defaults.
MessageDialogRequest read_message_dialog(const Json& args);
OpenDialogRequest read_open_dialog(const Json& args);

// The answers' values as JSON text.
std::string message_dialog_answer(const MessageDialogRequest& request, bool yes);
std::string open_dialog_answer(const OpenDialogRequest& request,
                               const std::vector<std::filesystem::path>& picked);

}  // namespace pm
