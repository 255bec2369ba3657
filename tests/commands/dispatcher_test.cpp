/*
 * Sends calls through the command dispatcher with a responder that records the answers, and checks
 * their text, number and thread. The real command table is compared row by row with a written copy
 * of the interface. Real commands are mostly called with arguments that fail before the body runs;
 * where a body has to be observed, the tests use a definition with a body of their own and pass it
 * straight to `run_command`. Task commands answer from worker threads, so the state shared with
 * their bodies sits behind a mutex and the waits are capped. The last test runs a real clean-up
 * against a held lock, with the clock replaced so that its wait can be observed.
 */
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_lock.hpp"
#include "platform/services.hpp"
#include "shell/shell.hpp"
#include "storage/saves_lock.hpp"
#include "support/arg_texts.hpp"
#include "support/data_folder.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

using namespace std::chrono_literals;
using Payload = std::variant<Json, RawPayload>;

// Long enough for a loaded CI machine; a call that is answered never waits this long.
constexpr auto kAnswerCap = 30s;

// Keeps every answer of one call, with the thread it came from.
class RecordingResponder : public Responder {
 public:
  struct Answer {
    bool ok = false;
    // Holds JSON text when `ok` is true and the plain error text when it is false.
    std::string text;
    std::thread::id thread;
  };

  void resolve(std::string json_text) override { add({true, std::move(json_text), now()}); }
  void reject(std::string error_text) override { add({false, std::move(error_text), now()}); }

  // The first answer; waits for it (tasks answer from a worker thread).
  Answer wait() {
    // The condition is checked before sleeping, so an answer that came before this call is found
    // at once.
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, kAnswerCap, [&] { return !answers_.empty(); })) {
      // The failure is recorded without leaving the function, since a fatal assertion works only
      // in a function that returns void. The answer returned next has an empty thread id, which
      // equals no running thread's.
      ADD_FAILURE() << "the call was never answered";
      return {false, "<no answer>", {}};
    }
    // Later answers stay in the list, where tests count them through `answers()` to prove that a
    // call was answered exactly once.
    return answers_.front();
  }

  // Gives a copy made under the lock, so the caller can look through it while a worker may still
  // be adding.
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  // Gives the thread that is answering, not a time. It has to be called inside `resolve` or
  // `reject`; called by the reader of the answer it would name the wrong thread.
  static std::thread::id now() { return std::this_thread::get_id(); }
  void add(Answer answer) {
    std::lock_guard lock(mutex_);
    // The answer is stored under the mutex that `wait` holds while it checks, so a waiter cannot
    // find the list empty and then sleep through the notification.
    answers_.push_back(std::move(answer));
    answered_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Answer> answers_;
};

struct Sent {
  bool handled = false;
  // Shared with the call, because a task's worker may still answer after the helper that made the
  // responder has returned.
  std::shared_ptr<RecordingResponder> responder;
  // What had been answered when dispatch returned.
  std::size_t answers_at_return = 0;
};

CommandCall make_call(std::string name, Payload args,
                      const std::shared_ptr<RecordingResponder>& responder) {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  call.responder = responder;
  return call;
}

Sent dispatch(std::string name, Payload args) {
  Sent sent;
  sent.responder = std::make_shared<RecordingResponder>();
  sent.handled = dispatch_command(make_call(std::move(name), std::move(args), sent.responder));
  // A synchronous command has answered by now, but a task may or may not have. The count therefore
  // says something only about a synchronous call, or about a task that is known to be held back.
  sent.answers_at_return = sent.responder->answers().size();
  return sent;
}

Json parse(std::string_view text) { return Json::parse(text); }

using test::missing;
using test::raw;
using test::wrapped;

std::string kind_name(ArgKind kind) {
  // With no default case, a compiler can warn when a new kind is added. Until the kind has a case
  // here it shows as `?`, which matches no row of `kInterface`.
  switch (kind) {
    case ArgKind::Text:
      return "text";
    case ArgKind::OptionalText:
      return "text?";
    case ArgKind::Boolean:
      return "bool";
    case ArgKind::OptionalBoolean:
      return "bool?";
    case ArgKind::TextList:
      return "texts";
    case ArgKind::ConfigRecord:
      return "config";
    case ArgKind::SettingsMap:
      return "settings";
  }
  return "?";
}

// The definition of `play` becomes `tag:text prepared:bool? safe:bool?`, and a command without
// arguments gives an empty text. The order is kept, so two swapped arguments show up as a
// difference.
std::string describe_args(const std::vector<ArgSpec>& specs) {
  std::string out;
  for (const auto& spec : specs) {
    if (!out.empty()) out += ' ';
    out += std::string(spec.key) + ':' + kind_name(spec.kind);
  }
  return out;
}

constexpr auto Sync = CommandMode::Synchronous;
constexpr auto Task = CommandMode::Task;

// The page's interface: every command, its mode, and its argument keys and kinds in the order
// they are read ("?" marks the optional kinds).
struct InterfaceRow {
  std::string_view name;
  CommandMode mode;
  std::string_view args;
};
// Rows are compared with the table by position. A new command needs its row at the same place as
// in the table, and the totals in the test below have to follow.
const InterfaceRow kInterface[] = {
    {"get_state", Sync, ""},
    {"save_config", Sync, "config:config"},
    {"give_default_picture", Sync, ""},
    {"save_settings", Sync, "settings:settings"},
    {"set_own_picture", Sync, "picture:text"},
    {"apply_profile", Sync, "id:text"},
    {"save_profile", Sync, "name:text"},
    {"delete_profile", Sync, "name:text"},
    {"detect_tables", Sync, ""},
    {"uninstall_release", Task, "tag:text"},
    {"open_link", Sync, "which:text"},
    {"open_report_folder", Sync, "name:text?"},
    {"history", Sync, ""},
    {"compare_versions", Sync, ""},
    {"memory_advice", Sync, ""},
    {"vram_tier_info", Sync, ""},
    {"stop_background_prepare", Task, ""},
    {"install_release", Task, "tag:text"},
    {"list_releases", Task, "lang:text? force:bool?"},
    {"engine_update", Task, "lang:text?"},
    {"rollback_engine", Task, "tag:text?"},
    {"set_install_dir", Task, "dir:text"},
    {"update_launcher", Task, "auto:bool?"},
    {"launcher_update", Task, ""},
    {"latest_news", Task, "lang:text"},
    {"repair_runtime", Task, "tag:text"},
    {"ensure_pwsh", Task, ""},
    {"install_provider", Task, "tag:text which:text"},
    {"install_dlss", Task, "tag:text"},
    {"nv_profile", Task, "tag:text action:text"},
    {"prepare_version", Task, "tag:text"},
    {"prepare_status", Task, "tag:text"},
    {"cache_state", Task, "tag:text"},
    {"cancel_prepare", Sync, ""},
    {"play", Task, "tag:text prepared:bool? safe:bool?"},
    {"preplay_checks", Task, "tag:text"},
    {"preflight", Sync, "tag:text"},
    {"crash_offer", Task, "tag:text"},
    {"experiments", Sync, "tag:text"},
    {"mobile_add", Task, "user:text pass:text"},
    {"mobile_state", Task, ""},
    {"last_run", Task, ""},
    {"analyse_pc", Task, ""},
    {"apply_recommendation", Task, ""},
    {"preset_levels", Task, ""},
    {"apply_level", Task, "level:text"},
    {"list_saves", Sync, ""},
    {"change_saves", Task, "action:text id:text"},
    {"import_saves", Task, "path:text"},
    {"storage_state", Task, "measure:bool backups:text?"},
    {"cache_sizes", Task, ""},
    {"storage_purge", Task, "driver:bool"},
    {"storage_delete_cache", Task, "id:text"},
    {"storage_set_cache_dir", Task, "folder:text?"},
    {"storage_backup", Task, "folder:text?"},
    {"storage_restore", Task, "path:text folder:text?"},
    {"open_folder", Sync, "which:text path:text?"},
    {"cleanup_scan", Task, ""},
    {"cleanup_delete", Task, "ids:texts"},
    {"mods_state", Sync, ""},
    {"mods_choose", Sync, "choice:text"},
    {"mods_install", Task, "id:text"},
    {"mods_uninstall", Sync, "id:text"},
    {"mods_licences", Sync, "id:text"},
    {"menu_update", Task, ""},
    {"webmods_list", Task, ""},
    {"webmods_install", Task, "id:text"},
    {"webmods_installed", Sync, ""},
    {"webmods_remove", Sync, "id:text"},
    {"webmods_open", Sync, "id:text"},
    {"report_preview", Sync, ""},
    {"report_make", Task, "includeDump:bool"},
    {"create_report", Task, ""},
    {"report_path", Sync, "name:text"},
    {"open_issue", Sync, ""},
    {"open_issue_kind", Sync, "kind:text note:text? zip:text?"},
    {"perf_report", Sync, ""},
};

TEST(CommandTable, IsThePagesInterface) {
  auto table = command_table();
  // This has to be fatal: the loop uses one index for both lists, and a longer table would read
  // past the end of `kInterface`.
  ASSERT_EQ(table.size(), std::size(kInterface));
  // The fixed number also catches a command that was taken out of the table and the copy alike.
  ASSERT_EQ(table.size(), 77u);
  std::size_t sync = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandDef& def = table[i];
    SCOPED_TRACE(def.name);
    EXPECT_EQ(def.name, kInterface[i].name);
    EXPECT_EQ(def.mode, kInterface[i].mode);
    EXPECT_EQ(describe_args(def.args), kInterface[i].args);
    EXPECT_TRUE(def.body != nullptr);
    // Compares addresses, so the lookup has to give this very entry. Two entries with the same
    // name would fail here, since the lookup can return only one of them.
    EXPECT_EQ(find_command(def.name), &def);
    // The bounds are the lengths of the shortest and the longest name, `play` with 4 characters
    // and `stop_background_prepare` with 23.
    EXPECT_GE(def.name.size(), 4u);
    EXPECT_LE(def.name.size(), 23u);
    if (def.mode == Sync) ++sync;
  }
  // With 77 commands in all, this leaves 45 tasks.
  EXPECT_EQ(sync, 32u);
}

TEST(Dispatch, LeavesUnknownNamesToTheHost) {
  using namespace std::string_literals;
  // The `s` suffix keeps the zero byte in `play\0` and makes it five characters long. As a plain C
  // string it would end before that byte and be the valid name `play`.
  for (std::string name : {"Play"s, "PLAY"s, "play "s, " play"s, "pla"s, "plays"s, ""s, "play\0"s,
                           "get-state"s, "getState"s, "get_state\n"s, "Command play not found"s}) {
    auto sent = dispatch(name, parse("{\"tag\":\"v2.4.0\"}"));
    EXPECT_FALSE(sent.handled) << '"' << name << '"';
    // A call that is not handled must also leave the responder untouched, so that the answer is
    // still open for whoever takes the call next.
    EXPECT_TRUE(sent.responder->answers().empty()) << '"' << name << '"';
  }
  EXPECT_EQ(find_command("Play"), nullptr);
  // The name goes into the text as it was sent: its trailing space and the one in the sentence
  // give two in a row.
  EXPECT_EQ(command_not_found_text("play "), "Command play  not found");
}

// Calls of real commands whose arguments fail: the body never runs, so these hold whatever the
// bodies become.
struct BadCall {
  const char* name;
  const char* args;  // JSON text, or "RAW" for a raw byte payload
  std::string error;
};

void PrintTo(const BadCall& c, std::ostream* out) { *out << c.name << ' ' << c.args; }

class RealCommandBadArgs : public ::testing::TestWithParam<BadCall> {};

TEST_P(RealCommandBadArgs, AnswersTheWrappedText) {
  const BadCall& c = GetParam();
  const CommandDef* def = find_command(c.name);
  ASSERT_NE(def, nullptr);
  // The raw bytes spell an empty object. If they were read as JSON, the error would be the one for
  // a missing key, which differs from the expected text for a bytes payload.
  Payload payload =
      std::string_view(c.args) == "RAW" ? Payload(RawPayload{"{}"}) : Payload(parse(c.args));
  auto sent = dispatch(c.name, std::move(payload));
  ASSERT_TRUE(sent.handled);
  // No matching check is made for a task, because a quick worker may already have answered by the
  // time the call returns.
  if (def->mode == Sync) {
    EXPECT_EQ(sent.answers_at_return, 1u);
  }
  auto answer = sent.responder->wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, c.error);
  EXPECT_EQ(sent.responder->answers().size(), 1u);
}

// Several rows hold more than one fault and show that the order in the table decides. For
// `list_releases` both `lang` and `force` are bad and `lang` is named; `nv_profile` with only an
// action is refused for its `tag`, which comes first. The array `[true,"x"]` for `storage_state`
// shows that values are not matched by position: it fails as a missing `measure` although its
// first element is a boolean.
INSTANTIATE_TEST_SUITE_P(
    Table, RealCommandBadArgs,
    ::testing::Values(
        BadCall{"play", "{}", wrapped("tag", "play", missing("play", "tag"))},
        BadCall{"play", R"({"prepared":true,"safe":"x"})",
                wrapped("tag", "play", missing("play", "tag"))},
        BadCall{"play", R"({"Tag":"v2.4.0"})", wrapped("tag", "play", missing("play", "tag"))},
        BadCall{"play", R"({"tag":null})",
                wrapped("tag", "play", "invalid type: null, expected a string")},
        BadCall{"play", R"({"tag":"v2.4.0","prepared":"yes"})",
                wrapped("prepared", "play", "invalid type: string \"yes\", expected a boolean")},
        BadCall{"play", R"({"tag":"v2.4.0","prepared":null,"safe":1})",
                wrapped("safe", "play", "invalid type: integer `1`, expected a boolean")},
        BadCall{"play", "RAW", wrapped("tag", "play", raw("play", "tag"))},
        BadCall{"report_make", R"({"include_dump":true})",
                wrapped("includeDump", "report_make", missing("report_make", "includeDump"))},
        BadCall{"cleanup_delete", R"({"ids":["a",1]})",
                wrapped("ids", "cleanup_delete", "invalid type: integer `1`, expected a string")},
        BadCall{
            "cleanup_delete", R"({"ids":"a"})",
            wrapped("ids", "cleanup_delete", "invalid type: string \"a\", expected a sequence")},
        BadCall{
            "list_releases", R"({"force":"true"})",
            wrapped("force", "list_releases", "invalid type: string \"true\", expected a boolean")},
        BadCall{"list_releases", R"({"lang":5,"force":"true"})",
                wrapped("lang", "list_releases", "invalid type: integer `5`, expected a string")},
        BadCall{"storage_state", "[]",
                wrapped("measure", "storage_state", missing("storage_state", "measure"))},
        BadCall{"storage_state", R"([true,"x"])",
                wrapped("measure", "storage_state", missing("storage_state", "measure"))},
        BadCall{"storage_state", R"({"measure":null,"backups":7})",
                wrapped("measure", "storage_state", "invalid type: null, expected a boolean")},
        BadCall{
            "save_settings", R"({"settings":{"PELLMAR_A":"1","PELLMAR_B":2}})",
            wrapped("settings", "save_settings", "invalid type: integer `2`, expected a string")},
        BadCall{"save_settings", R"({"settings":[]})",
                wrapped("settings", "save_settings", "invalid type: sequence, expected a map")},
        BadCall{"save_config", R"({"settings":{}})",
                wrapped("config", "save_config", missing("save_config", "config"))},
        BadCall{"open_report_folder", "RAW",
                wrapped("name", "open_report_folder", raw("open_report_folder", "name"))},
        BadCall{"open_report_folder", R"({"name":false})",
                wrapped("name", "open_report_folder",
                        "invalid type: boolean `false`, expected a string")},
        BadCall{"install_provider", R"({"tag":"v2.4.0"})",
                wrapped("which", "install_provider", missing("install_provider", "which"))},
        BadCall{"nv_profile", R"({"action":"set"})",
                wrapped("tag", "nv_profile", missing("nv_profile", "tag"))},
        BadCall{"mobile_add", R"({"user":"me","pass":null})",
                wrapped("pass", "mobile_add", "invalid type: null, expected a string")},
        BadCall{"change_saves", R"({"id":"x","action":1})",
                wrapped("action", "change_saves", "invalid type: integer `1`, expected a string")},
        BadCall{"open_issue_kind", R"({"kind":"bug","note":1.5})",
                wrapped("note", "open_issue_kind",
                        "invalid type: floating point `1.5`, expected a string")},
        BadCall{"storage_restore", R"({"folder":"f"})",
                wrapped("path", "storage_restore", missing("storage_restore", "path"))},
        BadCall{"open_folder", R"({"which":"saves","path":[]})",
                wrapped("path", "open_folder", "invalid type: sequence, expected a string")},
        BadCall{"set_own_picture", R"({"picture":{}})",
                wrapped("picture", "set_own_picture", "invalid type: map, expected a string")}));

// A synchronous command answers inside the call on the caller's thread; a task command returns
// at once and answers later from a worker, bad arguments included.
TEST(Dispatch, RunsEachCommandInItsMode) {
  const auto caller = std::this_thread::get_id();
  for (const CommandDef& def : command_table()) {
    // Such a command would also accept the payload below and run its real body.
    if (def.args.empty()) continue;  // nothing to fail on; modes are pinned by the table test
    SCOPED_TRACE(def.name);
    // A raw payload is refused at the first key whatever its kind, optional ones included. One
    // payload thus stops all these commands before their bodies, and the expected text can be
    // built from the table itself.
    auto sent = dispatch(std::string(def.name), RawPayload{"{\"tag\":\"v2.4.0\"}"});
    ASSERT_TRUE(sent.handled);
    auto answer = sent.responder->wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, wrapped(def.args[0].key, def.name, raw(def.name, def.args[0].key)));
    if (def.mode == Sync) {
      EXPECT_EQ(sent.answers_at_return, 1u);
      EXPECT_EQ(answer.thread, caller);
    } else {
      // For a task only the thread is checked; the number of answers at return would depend on how
      // fast the worker is.
      EXPECT_NE(answer.thread, caller);
    }
  }
}

// A copy of a real command's definition with a body that keeps what it was given, so that the
// argument rules of the real table are seen without running the real body.
struct Recorded {
  // Guards both fields below: the body of a task writes them on a worker while the test reads them
  // on its own thread.
  std::mutex mutex;
  // Stays empty until a body has run, which tells a call that never reached its body from one that
  // did.
  std::optional<Args> args;
  CallHost* shell = nullptr;
};

CommandDef recording(std::string_view name, const std::shared_ptr<Recorded>& into) {
  const CommandDef* real = find_command(name);
  // Throws because a function that returns a value cannot use a fatal assertion; GoogleTest
  // reports the exception as a failure of the running test.
  if (real == nullptr) throw std::logic_error("no command " + std::string(name));
  // Name, mode and argument specs are the real ones, so a change in the table reaches these tests
  // by itself. The body is filled in on the next line.
  CommandDef def{real->name, real->mode, real->args, nullptr};
  // The lambda holds its own share of the record, so the record lives as long as the body that
  // writes to it.
  def.body = [into](const Args& args, const CallContext& call) -> Result<Json> {
    std::lock_guard lock(into->mutex);
    into->args = args;
    into->shell = call.shell;
    return Json("ran");
  };
  return def;
}

// Runs one call of `def` and waits for its answer.
RecordingResponder::Answer run(const CommandDef& def, Payload args, Shell* shell = nullptr) {
  auto responder = std::make_shared<RecordingResponder>();
  auto call = make_call(std::string(def.name), std::move(args), responder);
  call.shell = shell;
  // The definition is passed directly, with no lookup by name, and so a copy or a command that is
  // not in the table can be run too.
  run_command(def, std::move(call));
  auto answer = responder->wait();
  EXPECT_EQ(responder->answers().size(), 1u);
  return answer;
}

TEST(Dispatch, OptionalArgumentsMissingOrNullAreAbsent) {
  auto rec = std::make_shared<Recorded>();
  {
    const CommandDef play = recording("play", rec);
    for (const char* args : {R"({"tag":"v2.4.0","prepared":null})", R"({"tag":"v2.4.0"})",
                             R"({"tag":"v2.4.0","prepared":null,"safe":null,"x":1})"}) {
      SCOPED_TRACE(args);
      auto answer = run(play, parse(args));
      EXPECT_TRUE(answer.ok) << answer.text;
      // The guard ends with each round. `play` is a task whose body takes the same mutex on a
      // worker, so a guard still held during the next `run` would keep that body from answering.
      std::lock_guard lock(rec->mutex);
      ASSERT_TRUE(rec->args.has_value());
      EXPECT_EQ(rec->args->text(0), "v2.4.0");
      EXPECT_EQ(rec->args->optional_boolean(1), std::nullopt);
      EXPECT_EQ(rec->args->optional_boolean(2), std::nullopt);
    }
    run(play, parse(R"({"tag":"v2.4.0","prepared":false,"safe":true})"));
    std::lock_guard lock(rec->mutex);
    EXPECT_EQ(rec->args->optional_boolean(1), std::optional<bool>(false));
    EXPECT_EQ(rec->args->optional_boolean(2), std::optional<bool>(true));
  }
  {
    const CommandDef open = recording("open_report_folder", rec);
    // These are four ways to send no name: a null payload, an empty object, a payload that is no
    // object, and the key with a null value.
    for (const Json& args : {Json(), parse("{}"), parse("[]"), parse(R"({"name":null})")}) {
      EXPECT_TRUE(run(open, args).ok) << args.dump();
      // This command is synchronous and its body locks the mutex on this same thread, so the guard
      // must be gone before the next round calls it.
      std::lock_guard lock(rec->mutex);
      EXPECT_EQ(rec->args->optional_text(0), std::nullopt);
    }
  }
  {
    const CommandDef list = recording("list_releases", rec);
    EXPECT_TRUE(run(list, parse("{}")).ok);
    // This second run overwrites what the first one recorded, so the values checked below are
    // those of this payload.
    EXPECT_TRUE(run(list, parse(R"({"lang":"en","force":true})")).ok);
    std::lock_guard lock(rec->mutex);
    EXPECT_EQ(rec->args->optional_text(0), std::optional<std::string>("en"));
    EXPECT_EQ(rec->args->optional_boolean(1), std::optional<bool>(true));
  }
  {
    const CommandDef make = recording("report_make", rec);
    EXPECT_TRUE(run(make, parse(R"({"includeDump":false})")).ok);
    std::lock_guard lock(rec->mutex);
    EXPECT_FALSE(rec->args->boolean(0));
  }
}

TEST(Dispatch, CommandsWithoutArgumentsAcceptAnything) {
  auto rec = std::make_shared<Recorded>();
  for (std::string_view name : {"get_state", "ensure_pwsh", "cleanup_scan", "create_report"}) {
    const CommandDef def = recording(name, rec);
    // `{"tag":5}` would be refused by a command that asks for a text `tag`; here no spec looks at
    // it. The raw payloads, one of them empty, would fail the first key of any command that has
    // one.
    for (const Payload& args :
         {Payload(Json()), Payload(parse("[1,\"x\"]")), Payload(parse("\"text\"")),
          Payload(parse("{\"tag\":5}")), Payload(RawPayload{"\x01\x02"}), Payload(RawPayload{})}) {
      auto answer = run(def, args);
      EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
      // The body's text arrives as JSON, so its quotes are part of the answer.
      EXPECT_EQ(answer.text, "\"ran\"");
    }
  }
}

TEST(Dispatch, RealCommandWithoutArgumentsTakesAnyPayload) {
  test::TempDir data;
  test::FakeServices fakes;
  // The real body runs in this test, so the variable points at a temporary folder instead of the
  // user's own data.
  fakes.env.vars["LOCALAPPDATA"] = data.path().string();
  for (const Payload& args : {Payload(Json()), Payload(parse("[]")), Payload(RawPayload{"x"})}) {
    auto sent = dispatch("get_state", args);
    ASSERT_TRUE(sent.handled);
    EXPECT_EQ(sent.answers_at_return, 1u);
    auto answer = sent.responder->wait();
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the answer does not begin with `invalid args`. Whether the body itself succeeded is left
    // open.
    EXPECT_EQ(answer.text.rfind("invalid args", 0), std::string::npos) << answer.text;
  }
}

TEST(Dispatch, TheBodyGetsTheCallsShell) {
  struct NoShell : Shell {
    void send_event(const std::string&, const Json&) override {}
    // The function has to return a reference and there is no window to refer to, so a body that
    // asks for one fails through the exception.
    MainWindow& main_window() override { throw std::logic_error("no window"); }
  } shell;
  auto rec = std::make_shared<Recorded>();
  for (std::string_view name : {"open_link", "install_release"}) {  // one of each mode
    const CommandDef def = recording(name, rec);
    // One payload serves both commands: `open_link` reads `which`, `install_release` reads `tag`,
    // and each ignores the other key.
    EXPECT_TRUE(run(def, parse(R"({"which":"forge","tag":"v2.4.0"})"), &shell).ok);
    std::lock_guard lock(rec->mutex);
    EXPECT_EQ(rec->shell, &shell) << name;
  }
}

// Bodies of our own, in both modes, for what the dispatcher makes of a body's result.
class Answers : public ::testing::TestWithParam<CommandMode> {
 protected:
  // The mode comes from the test parameter, so every test of this fixture runs once on the
  // caller's thread and once on a worker.
  CommandDef def(CommandBody body) const {
    return CommandDef{"test_body", GetParam(), {}, std::move(body)};
  }
  RecordingResponder::Answer answer_of(CommandBody body) const {
    const CommandDef d = def(std::move(body));
    return run(d, parse("{}"));
  }
  static CommandBody returning(Result<Json> result) {
    // The result is captured by value, so the body does not depend on the caller's object still
    // being there when a worker runs it.
    return [result](const Args&, const CallContext&) { return result; };
  }
};

TEST_P(Answers, ValuesAreWrittenAsCompactJson) {
  struct Row {
    Json value;
    std::string text;
  };
  // The first row shows that keys keep the order b, a, c while the spaces go. The accented text
  // stays as it is instead of becoming an escape, whereas the line break and the quotes are
  // escaped. The large number exceeds 32 bits and still has to come out digit for digit.
  const Row rows[] = {
      {parse(R"({"b": 1, "a": [true, null, "x"], "c": {"d": -2.5}})"),
       R"({"b":1,"a":[true,null,"x"],"c":{"d":-2.5}})"},
      {Json(), "null"},
      {Json("v2.4.0"), "\"v2.4.0\""},
      {Json("Preparación pendiente"), "\"Preparación pendiente\""},
      {Json("line\n\"quoted\""), R"("line\n\"quoted\"")"},
      {Json(std::uint64_t{12345678901234}), "12345678901234"},
      {Json(false), "false"},
      {Json::array({"a", "b"}), R"(["a","b"])"},
      {Json::object(), "{}"},
  };
  for (const Row& row : rows) {
    auto answer = answer_of(returning(row.value));
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, row.text);
  }
}

TEST_P(Answers, BodyErrorsAreDeliveredUnchanged) {
  for (std::string text :
       {"cancelled", "close the game first", "PREPARE required / Preparación pendiente", ""}) {
    // Unlike a text value, an error gets no quotes and no escapes. The empty one has to arrive as
    // a failure too, so an empty text must not be taken for success.
    auto answer = answer_of(returning(fail(text)));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, text);
  }
}

TEST_P(Answers, AValueThatCannotBeWrittenAnswersTheWritersError) {
  // The byte `\xff` cannot occur in UTF-8. The body itself succeeds; the failure arises only when
  // its value is written as JSON, and must still become an error answer.
  auto answer = answer_of(returning(Json(std::string("bad \xff byte"))));
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.text.find("UTF-8"), std::string::npos) << answer.text;
}

TEST_P(Answers, AnExceptionInABodyIsAnsweredWithItsText) {
  auto answer = answer_of([](const Args&, const CallContext&) -> Result<Json> {
    // An exception that left a worker thread would end the whole process, so it has to be caught
    // and turned into an answer in task mode as well.
    throw std::runtime_error("the disk went away");
  });
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "the disk went away");

  // A thrown number is no `std::exception` and has no text to pass on, so only some non-empty
  // error is required.
  auto odd = answer_of([](const Args&, const CallContext&) -> Result<Json> { throw 42; });
  EXPECT_FALSE(odd.ok);
  EXPECT_FALSE(odd.text.empty());
}

TEST_P(Answers, NotAvailableNamesTheCommand) {
  // The definition that runs is called `test_body`, so the name in the answer is the one given to
  // `not_available` and not the one of the running command.
  auto answer = answer_of(not_available("storage_purge"));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, "storage_purge: not available yet");
}

// The function turns the mode into a readable ending for the test names, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(BothModes, Answers, ::testing::Values(Sync, Task), [](const auto& info) {
  return info.param == Sync ? std::string("Sync") : std::string("Task");
});

TEST(Dispatch, ACallWithoutResponderStillRuns) {
  std::atomic<bool> ran{false};
  // Capturing by reference is enough because the command is synchronous: the body has ended when
  // `run_command` returns, and the flag can be read without waiting.
  const CommandDef def{"test_body", Sync, {}, [&](const Args&, const CallContext&) -> Result<Json> {
                         ran = true;
                         return Json();
                       }};
  // The responder stays null, so the body's result has nowhere to go.
  CommandCall call;
  call.name = "test_body";
  run_command(def, std::move(call));
  EXPECT_TRUE(ran);
}

// A gate the test opens; bodies wait on it, capped so that a fault fails instead of hanging.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Used by the test that holds a body back; the test on two calls counts with `entered` instead.
  // Both are read and written under the mutex.
  bool open = false;
  int entered = 0;
};

TEST(Dispatch, TaskReturnsBeforeItsBodyEnds) {
  auto gate = std::make_shared<Gate>();
  const CommandDef def{"test_task",
                       Task,
                       {{"tag", ArgKind::Text}},
                       [gate](const Args& args, const CallContext&) -> Result<Json> {
                         std::unique_lock lock(gate->mutex);
                         // The wait releases the mutex while it sleeps, which lets the test take
                         // it and open the gate.
                         if (!gate->changed.wait_for(lock, kAnswerCap, [&] { return gate->open; }))
                           return fail("the gate was never opened");
                         // The argument is read long after `run_command` has returned, so this
                         // also checks that the arguments live as long as the body needs them.
                         return Json(args.text(0));
                       }};
  auto responder = std::make_shared<RecordingResponder>();
  run_command(def, make_call("test_task", parse(R"({"tag":"v2.4.0"})"), responder));
  // Returned while the body still waits: nothing answered yet.
  EXPECT_TRUE(responder->answers().empty());
  {
    std::lock_guard lock(gate->mutex);
    // Set under the mutex, so the body cannot check the old value and then miss the notification.
    gate->open = true;
  }
  gate->changed.notify_all();
  auto answer = responder->wait();
  EXPECT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "\"v2.4.0\"");
}

TEST(Dispatch, TwoCallsOfATaskRunAtTheSameTime) {
  // Each body waits until both have entered; were the second call queued behind the first,
  // neither would see the other.
  auto gate = std::make_shared<Gate>();
  const CommandDef def{
      "test_task", Task, {}, [gate](const Args&, const CallContext&) -> Result<Json> {
        std::unique_lock lock(gate->mutex);
        ++gate->entered;
        gate->changed.notify_all();
        // The first body makes the count 1 and sleeps, which frees the mutex; the second makes it
        // 2 and wakes the first, and both answer `true`. If the calls ran one after the other, the
        // first would reach the cap with a count of 1 and answer `false`.
        return Json(gate->changed.wait_for(lock, kAnswerCap, [&] { return gate->entered >= 2; }));
      }};
  auto first = std::make_shared<RecordingResponder>();
  auto second = std::make_shared<RecordingResponder>();
  run_command(def, make_call("test_task", Json(), first));
  run_command(def, make_call("test_task", Json(), second));
  EXPECT_EQ(first->wait().text, "true");
  EXPECT_EQ(second->wait().text, "true");
}

// The clock in force, except for its waits between two tries of a lock. One made on a worker
// holds until the test lets go, so that a call can be seen in the middle of its wait; one made
// on the caller's thread, where only a synchronous body runs, is noted and jumps past the
// saved games' patience, so that a body that would hold the window fails the test at once
// instead of hanging it. Installed in place of the clock in force for its lifetime.
class HeldWaits : public Clock {
 public:
  // Has to be built on the thread that will make the calls, since `sleep_for` treats that thread
  // as the caller. The clock in force is saved before the body puts this one in its place.
  HeldWaits() : caller_(std::this_thread::get_id()), replaced_(services().clock) {
    services().clock = this;
  }
  ~HeldWaits() override {
    // Workers are released before the old clock goes back, so that none stays held in a wait of
    // this object while it is being destroyed.
    let_go();
    services().clock = replaced_;
  }
  // The services hold the address of this object, and a copy would restore the old clock a second
  // time.
  HeldWaits(const HeldWaits&) = delete;
  HeldWaits& operator=(const HeldWaits&) = delete;

  std::int64_t unix_now() const override { return replaced_->unix_now(); }
  std::chrono::steady_clock::time_point steady_now() const override {
    return replaced_->steady_now();
  }
  std::int64_t utc_offset_at(std::int64_t unix_seconds) const override {
    return replaced_->utc_offset_at(unix_seconds);
  }
  void sleep_for(std::chrono::milliseconds duration) const override {
    std::unique_lock lock(mutex_);
    if (std::this_thread::get_id() == caller_) {
      waited_on_caller_ = true;
      lock.unlock();
      // The wait is lengthened by the whole patience, so a loop that measures its time with this
      // clock is past its limit after a single try.
      replaced_->sleep_for(duration + kSavesLockPatience);
      return;
    }
    // The count only goes up, so it tells that a worker has begun a wait, not that it is still in
    // one.
    ++held_;
    changed_.notify_all();
    // Once opened, the gate stays open: later waits on a worker pass straight through to the
    // replaced clock.
    changed_.wait_for(lock, kAnswerCap, [&] { return open_; });
    lock.unlock();
    replaced_->sleep_for(duration);
  }

  // Until a worker is held in a wait; false when none came within the cap.
  bool wait_for_a_held_wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kAnswerCap, [&] { return held_ > 0; });
  }
  bool waited_on_caller() const {
    std::lock_guard lock(mutex_);
    return waited_on_caller_;
  }
  void let_go() {
    {
      // Calling this twice does no harm, which matters because the test calls it and the
      // destructor does so again.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  const std::thread::id caller_;
  Clock* replaced_;
  // This and the state below are mutable because `sleep_for` is const in the clock's interface and
  // still has to record what it sees.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int held_ = 0;
  mutable bool waited_on_caller_ = false;
  bool open_ = false;
};

// The clean-up waits for the saved games' lock while another launcher changes the saves, up
// to its patience. That wait is the clean-up's own: the call returns to the caller at once,
// the page's other calls are answered meanwhile, and the clean-up does its work once the lock
// comes free.
TEST(Dispatch, ACleanUpWaitingForTheSavesLockHoldsNoOtherCall) {
  test::DataFolder data;
  const auto download = data.launcher_dir() / "versions" / "v2.5.0.zip.part";
  // The content is five bytes long, which is the `5` the clean-up answers with at the end.
  test::DataFolder::write_file(download, "12345");
  std::filesystem::create_directories(data.data_dir());
  // Plays the part of the other launcher: while this lock is held, the clean-up cannot take it and
  // has to wait.
  auto other_launcher = FolderLock::try_take(data.data_dir(), kSavesLockFileName);
  ASSERT_TRUE(other_launcher && *other_launcher);
  // Declared after the lock and the data folder, so it is destroyed before them. If an assertion
  // ends the test early, the held worker is let go and the old clock restored while both still
  // exist.
  HeldWaits clock;

  auto cleanup = dispatch("cleanup_delete", parse(R"({"ids":["partial:v2.5.0.zip.part"]})"));
  ASSERT_TRUE(cleanup.handled);
  // Zero can be demanded of this task, because it cannot finish while the lock is held.
  EXPECT_EQ(cleanup.answers_at_return, 0u);
  ASSERT_FALSE(clock.waited_on_caller()) << "the clean-up waited on the caller's thread";
  // This makes sure that the worker is in the middle of its wait. Without it the calls below might
  // be answered before the clean-up had even started, and would prove nothing.
  ASSERT_TRUE(clock.wait_for_a_held_wait()) << "the clean-up never waited for the lock";

  // Both commands are synchronous and run on this thread, so a clean-up that blocked them would
  // show here as a missing or failed answer.
  for (const char* name : {"list_saves", "get_state"}) {
    auto other_call = dispatch(name, Json::object());
    EXPECT_EQ(other_call.answers_at_return, 1u) << name;
    const auto answer = other_call.responder->wait();
    EXPECT_TRUE(answer.ok) << name << ": " << answer.text;
  }
  // The clean-up is still waiting after the other calls were answered, and it has not touched the
  // file without the lock.
  EXPECT_TRUE(cleanup.responder->answers().empty());
  EXPECT_TRUE(std::filesystem::exists(download));

  (*other_launcher)->release();
  // The lock is released before the worker is let go, so the worker's next try finds it free.
  clock.let_go();
  const auto freed = cleanup.responder->wait();
  EXPECT_TRUE(freed.ok) << freed.text;
  EXPECT_EQ(freed.text, "5");
  EXPECT_FALSE(std::filesystem::exists(download));
}

}  // namespace
}  // namespace pm
