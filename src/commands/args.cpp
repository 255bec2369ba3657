#include "commands/args.hpp"

#include <optional>

#include "state/config.hpp"
#include "util/folder_text.hpp"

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

std::string bytes_payload_text(std::string_view command, const ArgSpec& spec) {
  return "command " + std::string(command) + " expected a value for key " +
         std::string(spec.key) + " but the IPC call used a bytes payload";
}

const Json* find_key(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// --- Paths sent with an unpaired surrogate ------------------------------------------------
//
// A Windows name may hold a UTF-16 surrogate without its pair, and the page's JSON then
// spells it as an escape ("\ud800") that the JSON reader refuses, so the host hands the
// call over as a raw payload. Where such a surrogate stands in a path the player chose, the
// call is refused with the launcher's own words about that path.

// A path the player chose: the commands take one by these keys, and the configuration holds
// the game folder.
const Json* chosen_path(const Json& args, const ArgSpec& spec) {
  const Json* value = find_key(args, spec.key);
  if (value == nullptr) return nullptr;
  if (spec.kind == ArgKind::ConfigRecord) return find_key(*value, "game_dir");
  const bool text = spec.kind == ArgKind::Text || spec.kind == ArgKind::OptionalText;
  const bool path_key = spec.key == "dir" || spec.key == "folder" || spec.key == "path";
  return text && path_key ? value : nullptr;
}

// Two readings of a raw payload that is JSON but for unpaired surrogates, each with them
// replaced by another character: a value differs between the two exactly where it held one,
// and any other value is read as sent.
struct SurrogateReadings {
  Json first;
  Json second;
};

std::optional<SurrogateReadings> read_unpaired_surrogates(std::string_view bytes) {
  auto first_text = replace_unpaired_surrogate_escapes(bytes, "\\ufffd");
  if (!first_text) return std::nullopt;
  SurrogateReadings readings{
      Json::parse(*first_text, nullptr, /*allow_exceptions=*/false),
      Json::parse(*replace_unpaired_surrogate_escapes(bytes, "\\ufffc"), nullptr, false)};
  if (readings.first.is_discarded() || readings.second.is_discarded()) return std::nullopt;
  return readings;
}

bool same_value(const Json* a, const Json* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

bool holds_unpaired_path(const SurrogateReadings& readings, const ArgSpec& spec) {
  return !same_value(chosen_path(readings.first, spec), chosen_path(readings.second, spec));
}

// The readings of a raw payload when a chosen path of the command holds an unpaired
// surrogate; nothing for every other raw payload, which stays a bytes payload.
std::optional<SurrogateReadings> payload_with_unpaired_path(const std::vector<ArgSpec>& specs,
                                                             const RawPayload& raw) {
  auto readings = read_unpaired_surrogates(raw.bytes);
  if (!readings) return std::nullopt;
  for (const auto& spec : specs) {
    if (holds_unpaired_path(*readings, spec)) return readings;
  }
  return std::nullopt;
}

Result<ArgValue> read_one(std::string_view command, const ArgSpec& spec, const Json& args) {
  const Json* value = find_key(args, spec.key);
  if (value == nullptr || value->is_null()) {
    if (is_optional(spec.kind)) return ArgValue(std::monostate{});
    if (value == nullptr)
      return fail("command " + std::string(command) + " missing required key " +
                  std::string(spec.key));
  }
  return read_present(spec.kind, *value);
}

// One argument of a raw payload: read from the readings where it holds no unpaired surrogate
// itself, else, like every argument of any other raw payload, refused as a bytes payload.
Result<ArgValue> read_raw_one(std::string_view command, const ArgSpec& spec,
                              const std::optional<SurrogateReadings>& readings) {
  if (!readings ||
      !same_value(find_key(readings->first, spec.key), find_key(readings->second, spec.key))) {
    return fail(bytes_payload_text(command, spec));
  }
  return read_one(command, spec, readings->first);
}

}  // namespace

Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                       const std::variant<Json, RawPayload>& payload) {
  std::optional<SurrogateReadings> readings;
  if (const auto* raw = std::get_if<RawPayload>(&payload)) {
    readings = payload_with_unpaired_path(specs, *raw);
  }
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (const auto& spec : specs) {
    // The path's own refusal, unwrapped, as the page shows it in either language.
    if (readings && holds_unpaired_path(*readings, spec)) {
      return fail(std::string(kFolderNotUnicodeText));
    }
    const Json* args = std::get_if<Json>(&payload);
    auto value = args ? read_one(command, spec, *args) : read_raw_one(command, spec, readings);
    if (!value) {
      return fail("invalid args `" + std::string(spec.key) + "` for command `" +
                  std::string(command) + "`: " + value.error());
    }
    values.push_back(std::move(*value));
  }
  return Args(std::move(values));
}

}  // namespace pm
