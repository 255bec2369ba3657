#include "shell/page_protocol.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "commands/dispatcher.hpp"
#include "shell/page_calls.hpp"
#include "support/arg_texts.hpp"
#include "util/folder_text.hpp"

namespace pm {
namespace {

TEST(PageProtocol, OnlyMessagesWithANumericIdAndAKindAreCalls) {
  for (const char* text : {"null", "[]", "\"x\"", R"({"kind":"invoke","name":"a"})",
                           R"({"id":"1","kind":"invoke"})", R"({"id":1,"kind":2})"})
    EXPECT_FALSE(read_page_call(Json::parse(text))) << text;

  auto call = read_page_call(Json::parse(R"({"id":7,"kind":"shell","name":"window:close"})"));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->kind, call_kind::shell);
  EXPECT_EQ(call->name, "window:close");
  EXPECT_TRUE(std::get<Json>(call->args).is_null());
  // A name that is no string is no name: the host answers that the call has none.
  call = read_page_call(Json::parse(R"({"id":8,"kind":"invoke","name":3,"args":{"a":1}})"));
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->name);
  EXPECT_EQ(std::get<Json>(call->args), Json::parse(R"({"a":1})"));
}

// JavaScript writes a lone surrogate as an escape the JSON reader refuses. Such a message
// still holds its call when every one of them is in the arguments, which then come as their
// own text; a message that shows its id and no more is answered under that id.
TEST(PageProtocol, UnpairedSurrogatesInTheArgumentsLeaveTheirTextRaw) {
  struct Row {
    const char* message;
    Json id;  // null: nothing to answer under
    bool call;
    const char* raw = nullptr;  // the arguments' text handed on; null: read as JSON, `args`
    Json args = Json();
  };
  const Row rows[] = {
      {R"({"id":1,"kind":"invoke","name":"x","args":{"dir":"C:\\a\ud800b"}})", 1, true,
       R"({"dir":"C:\\a\ud800b"})"},
      {R"({"id":2,"kind":"invoke","name":"x","args":{"path":"\udc00"}})", 2, true,
       R"({"path":"\udc00"})"},
      {R"({"id":3,"kind":"invoke","name":"x","args":["\ude00\ud83d"]})", 3, true,
       R"(["\ude00\ud83d"])"},
      // A pair is a character, and an escaped backslash starts no escape.
      {R"({"id":4,"kind":"invoke","name":"x","args":{"dir":"\ud83d\ude00"}})", 4, true, nullptr,
       Json{{"dir", "\xF0\x9F\x98\x80"}}},
      {R"({"id":5,"kind":"invoke","name":"x","args":{"dir":"\\ud800"}})", 5, true, nullptr,
       Json{{"dir", "\\ud800"}}},
      // The arguments' whole text, whatever it holds and wherever it stands.
      {R"({ "args" : {"args":"\ud800", "b":[1,{"c":"}],\""}]} , "id":6,"kind":"shell","name":"x"})",
       6, true, R"({"args":"\ud800", "b":[1,{"c":"}],\""}]})"},
      {R"({"id":7,"kind":"invoke","name":"x","args":{},"args":{"dir":"\ud800"}})", 7, true,
       R"({"dir":"\ud800"})"},
      // Anywhere else the message is no call; its id is read where it can be.
      {R"({"id":8,"kind":"invoke","name":"set_install_dir\ud800","args":{}})", 8, false},
      {R"({"id":9,"kind":"invoke\udbff","name":"x","args":{"dir":"\ud800"}})", 9, false},
      {R"({"id":10,"kind":"invoke","name":"x","args":{},"x":"\ud800"})", 10, false},
      {R"({"id":11,"kind":"invoke","name":"x","args":{"dir":"\ud800"},"args":{}})", 11, false},
      {R"({"id":12,"name":"x","args":{"dir":"\ud800"}})", 12, false},
      {R"({"id":13})", 13, false},
      {R"({"id":"\ud800","kind":"invoke","name":"x","args":{}})", Json(), false},
      // Text that is no JSON for another reason is not read at all.
      {R"({"id":14,"kind":"invoke","name":"x","args":{"dir":"\ud800"},})", Json(), false},
      {R"({"id":15,"kind":"invoke","name":"x","args":{"dir":"\ud800\x"}})", Json(), false},
      {"not json", Json(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const PageMessage read = read_page_message(row.message);
    EXPECT_EQ(read.id, row.id);
    ASSERT_EQ(read.call.has_value(), row.call);
    if (!read.call) continue;
    EXPECT_EQ(read.call->id, row.id);
    EXPECT_EQ(read.call->name, "x");
    if (row.raw) {
      ASSERT_TRUE(std::holds_alternative<RawPayload>(read.call->args));
      EXPECT_EQ(std::get<RawPayload>(read.call->args).bytes, row.raw);
    } else {
      ASSERT_TRUE(std::holds_alternative<Json>(read.call->args));
      EXPECT_EQ(std::get<Json>(read.call->args), row.args);
    }
  }
}

// Every command that takes a chosen path answers such a path, sent to a desktop host, with the
// launcher's refusal of the path, as from the loopback host; a shell operation cannot read
// such arguments.
TEST(PageProtocol, AnUnpairedSurrogateInAChosenPathGetsThePathsRefusal) {
  struct Row {
    const char* message;
    std::string answer;
  };
  const std::string refused(kFolderNotUnicodeText);
  const Row rows[] = {
      {R"({"id":1,"kind":"invoke","name":"set_install_dir","args":{"dir":"C:\\a\ud800"}})",
       refused},
      {R"({"id":2,"kind":"invoke","name":"import_saves","args":{"path":"\udfff.zip"}})", refused},
      {R"({"id":3,"kind":"invoke","name":"storage_set_cache_dir","args":{"folder":"\ud800"}})",
       refused},
      {R"({"id":4,"kind":"invoke","name":"storage_backup","args":{"folder":"\ud800"}})", refused},
      {R"({"id":5,"kind":"invoke","name":"storage_restore","args":{"path":"b.zip","folder":"\ud800"}})",
       refused},
      {R"({"id":6,"kind":"invoke","name":"open_folder","args":{"which":"backups","path":"\ud800"}})",
       refused},
      {R"({"id":7,"kind":"invoke","name":"save_config","args":{"config":{"game_dir":"\ud800"}}})",
       refused},
      // Elsewhere than in a path, the words of any raw payload.
      {R"({"id":8,"kind":"invoke","name":"open_folder","args":{"which":"\ud800","path":"C:\\a"}})",
       test::wrapped("which", "open_folder", test::raw("open_folder", "which"))},
      {R"({"id":9,"kind":"shell","name":"dialog:open","args":{"defaultPath":"\ud800"}})",
       std::string(kUnreadableCallText)},
  };
  const CommandHandler read_only = [](CommandCall call) {
    const CommandDef* def = find_command(call.name);
    if (!def) return false;
    auto args = read_args(def->name, def->args, call.args);
    if (args)
      call.responder->resolve("null");
    else
      call.responder->reject(args.error());
    return true;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    PageMessage read = read_page_message(row.message);
    const Json id = read.id;
    std::vector<std::string> sent;
    auto responder =
        std::make_shared<MessageResponder>(id, [&](std::string m) { sent.push_back(m); });
    bool operated = false;
    route_page_message(
        std::move(read), responder, read_only, nullptr,
        [&](const std::string&, const Json&, std::shared_ptr<Responder>) { operated = true; });
    EXPECT_FALSE(operated);
    EXPECT_EQ(sent, std::vector<std::string>{error_message(id, row.answer)});
  }
}

TEST(PageProtocol, EachCallIsAnsweredOnceAndOnlyWithJson) {
  std::vector<std::string> sent;
  MessageResponder answer(Json(3), [&](std::string m) { sent.push_back(std::move(m)); });
  answer.resolve(R"({"b":[1,true]})");
  answer.reject("late");
  MessageResponder broken(Json(4), [&](std::string m) { sent.push_back(std::move(m)); });
  broken.resolve("{not json");
  MessageResponder refused(Json(5), [&](std::string m) { sent.push_back(std::move(m)); });
  refused.reject("Command x not found");
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"id":3,"ok":{"b":[1,true]}})",
                      R"({"id":4,"err":"the answer is not valid JSON"})",
                      R"({"id":5,"err":"Command x not found"})",
                  }));
  EXPECT_EQ(event_message("install-progress", Json{{"done", 1}}),
            R"({"event":"install-progress","payload":{"done":1}})");
}

TEST(PageProtocol, DialogArgumentsReadAsTheirDefaultsWhenMissingOrMistyped) {
  auto message = read_message_dialog(Json::parse(
      R"({"message":"¿Borrar?","title":7,"kind":"warning","ask":true,"okLabel":"Sí"})"));
  EXPECT_EQ(message.message, "¿Borrar?");
  EXPECT_EQ(message.title, "");
  EXPECT_EQ(message.kind, MessageKind::Warning);
  EXPECT_TRUE(message.question);
  EXPECT_EQ(message.ok_label, "Sí");
  EXPECT_EQ(message_dialog_answer(message, false), "false");
  EXPECT_EQ(message_dialog_answer(read_message_dialog(Json()), true), "null");

  auto open = read_open_dialog(Json::parse(R"({"multiple":true,"defaultPath":"/juegos/ñ",
      "filters":[{"name":"ZIP","extensions":["zip",1]},{"name":"none","extensions":[]},5]})"));
  EXPECT_TRUE(open.multiple);
  EXPECT_FALSE(open.directory);
  EXPECT_EQ(open.default_path, std::filesystem::path(u8"/juegos/ñ"));
  ASSERT_EQ(open.filters.size(), 1u);  // a filter without extensions filters nothing
  EXPECT_EQ(open.filters[0].extensions, std::vector<std::string>{"zip"});
  EXPECT_EQ(open_dialog_answer(open, {}), "null");
  EXPECT_EQ(open_dialog_answer(open, {u8"/a/ñ.zip"}), "[\"/a/ñ.zip\"]");
  open.multiple = false;
  EXPECT_EQ(open_dialog_answer(open, {u8"/a/ñ.zip", "/b"}), "\"/a/ñ.zip\"");
}

}  // namespace
}  // namespace pm
