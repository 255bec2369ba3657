#pragma once
// One field table per performance record (the run summary, the session), serving both the
// JSON writer and the strict reader, so that the file and the events can never disagree on a
// key or its order.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm::perf_fields {

// Figures read as the writer wrote them: integers are accepted for floats.
inline Result<double> read_figure(const JsonNode& n) {
  switch (n.kind) {
    case JsonNode::Kind::Unsigned:
      return static_cast<double>(n.unsigned_value);
    case JsonNode::Kind::Negative:
      return static_cast<double>(n.negative_value);
    case JsonNode::Kind::Float: {
      double value = 0.0;
      const auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
      if (ec != std::errc() || end != n.text.data() + n.text.size())
        return fail("invalid value: " + describe(n) + ", expected f64");
      return value;
    }
    default:
      return fail(type_error(n, "f64"));
  }
}

template <class T>
Result<T> read_value(const JsonNode& n) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(n);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_u32(n);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_u64(n);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_figure(n);
  } else {
    static_assert(std::is_same_v<T, std::optional<double>>);
    if (n.kind == JsonNode::Kind::Null) return std::optional<double>();
    auto v = read_figure(n);
    if (!v) return fail(v.error());
    return std::optional<double>(*v);
  }
}

// A float that is not finite, and an unset figure, are written as null.
inline Json write_value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
inline Json write_value(const std::optional<double>& v) {
  return v ? write_value(*v) : Json(nullptr);
}
template <class T>
Json write_value(const T& v) {
  return Json(v);
}

template <class Record>
struct Field {
  FieldSpec spec;
  Status (*read)(Record&, const JsonNode&);
  Json (*write)(const Record&);
};

template <auto Member, class Record>
Status read_member(Record& record, const JsonNode& n) {
  using T = std::remove_cvref_t<decltype(record.*Member)>;
  auto v = read_value<T>(n);
  if (!v) return fail(v.error());
  record.*Member = std::move(*v);
  return {};
}

template <auto Member, class Record>
Json write_member(const Record& record) {
  return write_value(record.*Member);
}

// Every field optional: a missing one keeps its default.
template <class Record, auto Member>
constexpr Field<Record> field(std::string_view key) {
  return {{key, false}, &read_member<Member, Record>, &write_member<Member, Record>};
}

template <class Record, std::size_t N>
Json write_record(const Record& record, const std::array<Field<Record>, N>& fields) {
  Json j = Json::object();
  for (const auto& f : fields) j[std::string(f.spec.name)] = f.write(record);
  return j;
}

// Unknown keys are skipped; a known key given twice, or a value of the wrong kind, is an error.
template <class Record, std::size_t N>
Result<Record> read_record(const JsonNode& node, std::string_view name,
                           const std::array<Field<Record>, N>& fields) {
  std::array<FieldSpec, N> specs;
  for (std::size_t i = 0; i < N; ++i) specs[i] = fields[i].spec;
  auto view = RecordView::open(node, name, specs);
  if (!view) return fail(view.error());
  Record record;
  for (std::size_t i = 0; i < N; ++i) {
    const JsonNode* value = view->field(i);
    if (value == nullptr) continue;
    if (auto read = fields[i].read(record, *value); !read) return fail(read.error());
  }
  return record;
}

}  // namespace pm::perf_fields
