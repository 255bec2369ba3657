/*
 * Turns the page's message text into calls, and answers, errors, events and dialog results into
 * JSON text. A message is parsed as it stands first; if that fails, it is tried again with
 * unpaired surrogate escapes replaced, and a call recovered that way carries its arguments as raw
 * text instead of parsed JSON. Dialog arguments are read leniently: a missing or wrongly typed
 * field becomes empty, false or the Info kind.
 */
#include "shell/page_protocol.hpp"

#include "util/path_text.hpp"

namespace pm {
namespace {

// Writes compact JSON on one line. The replace handler puts U+FFFD in place of invalid UTF-8,
// where the default handler would throw.
std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string text_field(const Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

bool bool_field(const Json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

MessageKind kind_field(const Json& args) {
  const std::string kind = text_field(args, "kind");
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the value that starts at `at` ends, in text that is JSON in its structure.
std::size_t value_end(std::string_view text, std::size_t at) {
  // Counts the brackets still open. From the start of {"a":[1,2]},3 it runs 1, 2, 1, 0, and the
  // end returned is 11, just past the outer brace.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      // With nothing open, this bracket belongs to the enclosing object or array: the value 7 in
      // 7} ends before the brace.
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_json_space(c))) {
      return i;
    }
  }
  return text.size();
}

// The text of the value of the member `key` of the object that `text`, JSON in its structure,
// holds; of the last one when the key repeats, as the reader keeps that one.
std::optional<std::string_view> member_text(std::string_view text, std::string_view key) {
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < text.size() && is_json_space(text[i])) ++i;
  };
  skip_space();
  if (i == text.size() || text[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  // Each round takes one name, its colon and its value, and goes on only after a comma; anything
  // else ends the walk with what was found so far.
  for (++i;; ++i) {
    skip_space();
    if (i == text.size() || text[i] != '"') return found;
    const std::size_t name_end = value_end(text, i);
    const Json name = Json::parse(text.substr(i, name_end - i), nullptr, false);
    i = name_end;
    skip_space();
    if (i == text.size() || text[i] != ':') return found;
    ++i;
    skip_space();
    const std::size_t end = value_end(text, i);
    if (name.is_string() && name.get_ref<const std::string&>() == key)
      found = text.substr(i, end - i);
    i = end;
    skip_space();
    if (i == text.size() || text[i] != ',') return found;
  }
}

// Null stands for a missing or non-numeric id, so an id can be reported even where the message
// holds no usable call.
Json numeric_id(const Json& message) {
  if (!message.is_object()) return Json();
  auto id = message.find("id");
  return id != message.end() && id->is_number() ? *id : Json();
}

}  // namespace

std::optional<PageCall> read_page_call(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  auto kind = message.find("kind");
  // Without a numeric id or a text kind there is no call at all. A missing name is let through,
  // and route_page_call rejects it.
  if (id == message.end() || !id->is_number() || kind == message.end() || !kind->is_string())
    return std::nullopt;
  PageCall call;
  call.id = *id;
  call.kind = kind->get<std::string>();
  if (auto name = message.find("name"); name != message.end() && name->is_string())
    call.name = name->get<std::string>();
  // Absent arguments become JSON null.
  call.args = message.value("args", Json());
  return call;
}

PageMessage read_page_message(std::string_view text) {
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_discarded()) return {read_page_call(message), numeric_id(message)};
  // With the escapes replaced the text tells whether it is JSON but for them, and its id; the
  // stand-in being as long as an escape, the message keeps its structure for member_text.
  const auto replaced = replace_unpaired_surrogate_escapes(text, "\\ufffd");
  if (!replaced) return {};
  message = Json::parse(*replaced, nullptr, false);
  if (message.is_discarded()) return {};
  // The id is known from here on, so the returns below keep it even when they give no call.
  PageMessage read{std::nullopt, numeric_id(message)};
  const auto args = member_text(text, "args");
  if (!args) return read;
  // Everything but the arguments is read as sent, or not at all: a name is never guessed.
  const std::size_t args_at = static_cast<std::size_t>(args->data() - text.data());
  std::string rest(text.substr(0, args_at));
  rest += "null";
  rest += text.substr(args_at + args->size());
  const Json outside = Json::parse(rest, nullptr, false);
  if (outside.is_discarded()) return read;
  read.call = read_page_call(outside);
  if (read.call) read.call->args = RawPayload{std::string(*args)};
  return read;
}

std::string answer_message(const Json& id, std::string_view json_text) {
  // The answer's text is spliced in below without being parsed and written anew, so invalid JSON
  // would break the whole message. With id 7, the text [1] gives {"id":7,"ok":[1]}.
  if (!Json::accept(json_text)) return error_message(id, "the answer is not valid JSON");
  return "{\"id\":" + dump_json(id) + ",\"ok\":" + std::string(json_text) + "}";
}

std::string error_message(const Json& id, std::string_view error_text) {
  return dump_json(Json{{"id", id}, {"err", std::string(error_text)}});
}

std::string event_message(std::string_view name, const Json& payload) {
  return dump_json(Json{{"event", std::string(name)}, {"payload", payload}});
}

void MessageResponder::resolve(std::string json_text) {
  // exchange sets the flag and returns its old value in one step, so whichever of resolve and
  // reject comes first sends, and later calls do nothing.
  if (done_.exchange(true)) return;
  send_(answer_message(id_, json_text));
}

void MessageResponder::reject(std::string error_text) {
  if (done_.exchange(true)) return;
  send_(error_message(id_, error_text));
}

MessageDialogRequest read_message_dialog(const Json& args) {
  MessageDialogRequest request;
  request.title = text_field(args, "title");
  request.message = text_field(args, "message");
  request.kind = kind_field(args);
  request.question = bool_field(args, "ask");
  request.ok_label = text_field(args, "okLabel");
  request.cancel_label = text_field(args, "cancelLabel");
  return request;
}

OpenDialogRequest read_open_dialog(const Json& args) {
  OpenDialogRequest request;
  request.title = text_field(args, "title");
  request.directory = bool_field(args, "directory");
  request.multiple = bool_field(args, "multiple");
  if (auto path = text_field(args, "defaultPath"); !path.empty())
    request.default_path = path_from_utf8(path);
  if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
    for (const auto& f : args["filters"]) {
      FileFilter filter;
      filter.name = text_field(f, "name");
      if (f.is_object() && f.contains("extensions") && f["extensions"].is_array())
        for (const auto& ext : f["extensions"])
          if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      // A filter left without a single text extension is dropped.
      if (!filter.extensions.empty()) request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

std::string message_dialog_answer(const MessageDialogRequest& request, bool yes) {
  // A plain message has nothing to answer, so `yes` counts only for a question.
  if (!request.question) return "null";
  return yes ? "true" : "false";
}

std::string open_dialog_answer(const OpenDialogRequest& request,
                               const std::vector<std::filesystem::path>& picked) {
  // Returning here for an empty choice also guarantees front() below an element. One picked path
  // /a gives "/a", or ["/a"] when several were allowed.
  if (picked.empty()) return "null";
  Json paths = Json::array();
  for (const auto& p : picked) paths.push_back(utf8_of(p));
  return dump_json(request.multiple ? paths : paths.front());
}

}  // namespace pm
