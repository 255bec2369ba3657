#include "shell/page_protocol.hpp"

#include "util/path_text.hpp"

namespace pm {
namespace {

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

}  // namespace

std::optional<PageCall> read_page_call(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto id = message.find("id");
  auto kind = message.find("kind");
  if (id == message.end() || !id->is_number() || kind == message.end() || !kind->is_string())
    return std::nullopt;
  PageCall call;
  call.id = *id;
  call.kind = kind->get<std::string>();
  if (auto name = message.find("name"); name != message.end() && name->is_string())
    call.name = name->get<std::string>();
  call.args = message.value("args", Json());
  return call;
}

std::string answer_message(const Json& id, std::string_view json_text) {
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
      if (!filter.extensions.empty()) request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

std::string message_dialog_answer(const MessageDialogRequest& request, bool yes) {
  if (!request.question) return "null";
  return yes ? "true" : "false";
}

std::string open_dialog_answer(const OpenDialogRequest& request,
                               const std::vector<std::filesystem::path>& picked) {
  if (picked.empty()) return "null";
  Json paths = Json::array();
  for (const auto& p : picked) paths.push_back(utf8_of(p));
  return dump_json(request.multiple ? paths : paths.front());
}

}  // namespace pm
