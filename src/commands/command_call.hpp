#pragma once
// One call of the page as a host hands it to the dispatcher: the command's name, its
// arguments, where the answer goes and the host it came from.
#include <memory>
#include <string>
#include <variant>

#include "tasks/call.hpp"
#include "util/json.hpp"

namespace pm {

// Answers one call of the page, exactly once. Further answers are ignored.
class Responder {
 public:
  virtual ~Responder() = default;
  // Success: the value as compact JSON text.
  virtual void resolve(std::string json_text) = 0;
  // Failure: the error text (delivered to the page as a JSON string).
  virtual void reject(std::string error_text) = 0;
};

// The raw byte payload some hosts can deliver instead of JSON arguments.
struct RawPayload {
  std::string bytes;
};

struct CommandCall {
  std::string name;
  std::variant<Json, RawPayload> args;
  std::shared_ptr<Responder> responder;
  CallHost* shell = nullptr;  // the host of the calling window; its events reach that page
};

}  // namespace pm
