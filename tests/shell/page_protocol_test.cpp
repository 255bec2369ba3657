#include "shell/page_protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  EXPECT_TRUE(call->args.is_null());
  // A name that is no string is no name: the host answers that the call has none.
  call = read_page_call(Json::parse(R"({"id":8,"kind":"invoke","name":3,"args":{"a":1}})"));
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->name);
  EXPECT_EQ(call->args, Json::parse(R"({"a":1})"));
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
