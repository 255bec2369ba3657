#pragma once
// A record described once: the table of its fields in their stored order, which serves both
// of its reading forms (an object, or an array of the values in field order) and its writer.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

template <class Record>
struct RecordField {
  std::string_view key;
  // Stores the value in the record; the error is the value reader's.
  Status (*read)(Record& record, const JsonNode& value) = nullptr;
  // Sets object[key], or leaves the field out; nullptr for a record that is only read.
  void (*write)(const Record& record, std::string_view key, Json& object) = nullptr;
  // The positioned reading refuses a record without it.
  bool required = false;
};

template <class Pointer>
struct MemberPointer;
template <class Record, class Type>
struct MemberPointer<Type Record::*> {
  using RecordType = Record;
};
template <auto Member>
using RecordOf = typename MemberPointer<decltype(Member)>::RecordType;

// A field that `Reader` (a function of the node answering Result<T>) reads into `Member`.
template <auto Member, auto Reader>
Status read_member(RecordOf<Member>& record, const JsonNode& value) {
  auto read = Reader(value);
  if (!read) return fail(read.error());
  record.*Member = std::move(*read);
  return {};
}

// A field written as the JSON value of `Member`.
template <auto Member>
void write_member(const RecordOf<Member>& record, std::string_view key, Json& object) {
  append_member(object, key, record.*Member);
}

// A field read into and written from `Member`.
template <auto Member, auto Reader>
constexpr RecordField<RecordOf<Member>> member_field(std::string_view key) {
  return {key, &read_member<Member, Reader>, &write_member<Member>};
}

// A field of a record that is only read.
template <auto Member, auto Reader>
constexpr RecordField<RecordOf<Member>> read_field(std::string_view key, bool required) {
  return {key, &read_member<Member, Reader>, nullptr, required};
}

// A sequence whose items `Reader` reads; the first failure is the answer.
template <class T, auto Reader>
Result<std::vector<T>> read_list(const JsonNode& node) {
  auto items = read_sequence(node);
  if (!items) return fail(items.error());
  std::vector<T> out;
  out.reserve((*items)->size());
  for (const JsonNode& item : **items) {
    auto value = Reader(item);
    if (!value) return fail(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// A map of plain values as an object, its keys in the map's order. The keys are distinct (a
// std::map's).
template <class Map>
Json map_to_json(const Map& map) {
  Json object = object_with_room(map.size());
  for (const auto& [key, value] : map) append_member(object, key, value);
  return object;
}

// A map member written as an object.
template <auto Member>
void write_map(const RecordOf<Member>& record, std::string_view key, Json& object) {
  append_member(object, key, map_to_json(record.*Member));
}

// An optional member, which null leaves without a value.
template <auto Member, auto Reader>
Status read_optional(RecordOf<Member>& record, const JsonNode& value) {
  if (value.kind == JsonNode::Kind::Null) {
    (record.*Member).reset();
    return {};
  }
  return read_member<Member, Reader>(record, value);
}

// The record as an object, its fields in table order.
template <class Record>
Json write_record(const Record& record, std::span<const RecordField<Record>> fields) {
  Json object = object_with_room(fields.size());
  for (const auto& field : fields)
    if (field.write) field.write(record, field.key, object);
  return object;
}

enum class MemberOrder { AsWritten, ByKey };

// The reading of a record whose errors name no position (the page hands the same records
// over as parsed values, which have none). An array gives the fields in table order, and more
// values than fields are refused; an object's members are read in `order`, unknown keys
// skipped and a known key given twice refused; anything else is "invalid type: ..., expected
// struct NAME".
template <class Record>
Result<Record> read_record(const JsonNode& node, std::string_view name,
                           std::span<const RecordField<Record>> fields,
                           MemberOrder order = MemberOrder::AsWritten) {
  Record record{};
  if (node.kind == JsonNode::Kind::Array) {
    if (node.items.size() > fields.size())
      return fail("invalid length " + std::to_string(node.items.size()) +
                  ", expected fewer elements in array");
    for (std::size_t i = 0; i < node.items.size(); ++i)
      if (auto read = fields[i].read(record, node.items[i]); !read) return fail(read.error());
    return record;
  }
  if (node.kind != JsonNode::Kind::Object)
    return fail(type_error_text(node, "struct " + std::string(name)));
  std::vector<std::size_t> members(node.items.size());
  for (std::size_t i = 0; i < members.size(); ++i) members[i] = i;
  if (order == MemberOrder::ByKey)
    std::stable_sort(members.begin(), members.end(),
                     [&node](std::size_t a, std::size_t b) { return node.keys[a] < node.keys[b]; });
  std::vector<bool> seen(fields.size());
  for (std::size_t member : members) {
    const std::string& key = node.keys[member];
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&key](const RecordField<Record>& f) { return f.key == key; });
    if (field == fields.end()) continue;
    const auto index = static_cast<std::size_t>(field - fields.begin());
    if (seen[index]) return fail("duplicate field `" + key + "`");
    seen[index] = true;
    if (auto read = field->read(record, node.items[member]); !read) return fail(read.error());
  }
  return record;
}

// The reading of a record from outside whose errors name the line and column (RecordView's
// rules: a repeated known key, a missing required field, an array of the wrong length), then
// every field given, in table order.
template <class Record>
Result<Record> read_record_at(const JsonNode& node, std::string_view name,
                              std::span<const RecordField<Record>> fields) {
  std::vector<FieldSpec> specs;
  specs.reserve(fields.size());
  for (const auto& field : fields) specs.push_back({field.key, field.required});
  auto view = RecordView::open(node, name, specs);
  if (!view) return fail(view.error());
  Record record{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const JsonNode* value = view->field(i);
    if (value == nullptr) continue;
    if (auto read = fields[i].read(record, *value); !read) return fail(read.error());
  }
  return record;
}

}  // namespace pm
