#include "commands/args.hpp"

#include "state/config.hpp"

namespace pm {
namespace {

bool is_optional(ArgKind kind) {
  return kind == ArgKind::OptionalText || kind == ArgKind::OptionalBoolean;
}

Result<ArgValue> read_present(ArgKind kind, const Json& value) {
  switch (kind) {
    case ArgKind::Text:
    case ArgKind::OptionalText:
      if (!value.is_string()) return fail(json_type_error(value, "a string"));
      return ArgValue(value.get<std::string>());
    case ArgKind::Boolean:
    case ArgKind::OptionalBoolean:
      if (!value.is_boolean()) return fail(json_type_error(value, "a boolean"));
      return ArgValue(value.get<bool>());
    case ArgKind::TextList: {
      if (!value.is_array()) return fail(json_type_error(value, "a sequence"));
      std::vector<std::string> items;
      items.reserve(value.size());
      for (const auto& item : value) {
        if (!item.is_string()) return fail(json_type_error(item, "a string"));
        items.push_back(item.get<std::string>());
      }
      return ArgValue(std::move(items));
    }
    case ArgKind::ConfigRecord: {
      // Read as the whole record here, once; the body takes the Config as read.
      auto read = deserialize_config_value(value);
      if (!read) return fail(read.error());
      return ArgValue(std::any(std::move(*read)));
    }
    case ArgKind::SettingsMap: {
      if (!value.is_object()) return fail(json_type_error(value, "a map"));
      SettingsMap map;
      for (const auto& [k, v] : value.items()) {
        if (!v.is_string()) return fail(json_type_error(v, "a string"));
        map.emplace_back(k, v.get<std::string>());
      }
      return ArgValue(std::move(map));
    }
  }
  return fail("unknown argument kind");
}

Result<ArgValue> read_one(std::string_view command, const ArgSpec& spec,
                          const std::variant<Json, RawPayload>& payload) {
  if (std::holds_alternative<RawPayload>(payload)) {
    return fail("command " + std::string(command) + " expected a value for key " +
                std::string(spec.key) + " but the IPC call used a bytes payload");
  }
  const Json& args = std::get<Json>(payload);
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr || value->is_null()) {
    if (is_optional(spec.kind)) return ArgValue(std::monostate{});
    if (value == nullptr)
      return fail("command " + std::string(command) + " missing required key " +
                  std::string(spec.key));
  }
  return read_present(spec.kind, *value);
}

}  // namespace

Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                       const std::variant<Json, RawPayload>& payload) {
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (const auto& spec : specs) {
    auto value = read_one(command, spec, payload);
    if (!value) {
      return fail("invalid args `" + std::string(spec.key) + "` for command `" +
                  std::string(command) + "`: " + value.error());
    }
    values.push_back(std::move(*value));
  }
  return Args(std::move(values));
}

}  // namespace pm
