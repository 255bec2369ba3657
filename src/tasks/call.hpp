#pragma once
// What a command body receives: its arguments, already read and checked against the
// command's argument list, and the call's context (events, cancellation, the host).
#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tasks/events.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// What the host of a call (the desktop window, the loopback host) offers a body besides its
// events, without the body knowing the host.
class CallHost : public EventSink {
 public:
  // Ends the application as closing its window does, without asking the close guard.
  virtual void end_application() = 0;
};

enum class ArgKind {
  Text,
  OptionalText,
  Boolean,
  OptionalBoolean,
  TextList,
  ConfigRecord,  // key `config`: the whole configuration as the page holds it, read once
  SettingsMap,   // key `settings`: setting key -> text, in the order sent
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

using SettingsMap = std::vector<std::pair<std::string, std::string>>;

// A record (the configuration) is kept as its own reader made it, so that the body does not
// read it a second time.
using ArgValue = std::variant<std::monostate, std::string, bool, std::vector<std::string>,
                              SettingsMap, std::any>;

// The values of one call's arguments, in the order of the command's argument list.
class Args {
 public:
  Args() = default;
  explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}

  const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  std::optional<std::string> optional_text(std::size_t i) const;
  bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
  std::optional<bool> optional_boolean(std::size_t i) const;
  const std::vector<std::string>& text_list(std::size_t i) const {
    return std::get<std::vector<std::string>>(values_.at(i));
  }
  // A record as its reader made it (ConfigRecord: the Config).
  template <class Record>
  const Record& record(std::size_t i) const {
    return std::any_cast<const Record&>(std::get<std::any>(values_.at(i)));
  }
  const SettingsMap& settings(std::size_t i) const { return std::get<SettingsMap>(values_.at(i)); }

 private:
  std::vector<ArgValue> values_;
};

// What a body may take from the call besides its arguments. `events` is never null (a call
// without a host sends to app_events(), which drops them); `cancel` is null for a command
// that cannot be cancelled.
struct CallContext {
  CallHost* shell = nullptr;  // the calling host, for the few bodies that act on the application
  EventSink* events = &app_events();
  const CancelToken* cancel = nullptr;
};

using CommandBody = std::function<Result<Json>(const Args& args, const CallContext& call)>;

}  // namespace pm
