#include "releases/catalog.hpp"

#include <cstdio>
#include <mutex>

#include "releases/version_rules.hpp"
#include "util/ascii.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr FieldSpec kCatalogFields[] = {{"schema", true}, {"generated", false}, {"engines", true}};
constexpr FieldSpec kEngineFields[] = {
    {"tag", true},        {"name", true},          {"published", false},     {"zip_name", true},
    {"zip_sha256", true}, {"zip_size", true},      {"parts", true},          {"notes", false},
    {"reprepare", false}, {"min_launcher", false}, {"runtime_files", false}, {"channel", false}};
constexpr FieldSpec kPartFields[] = {{"name", true}, {"size", true}, {"sha256", true}};
constexpr FieldSpec kRuntimeFileFields[] = {{"path", true}, {"sha256", true}};
constexpr FieldSpec kNotesFields[] = {{"es", false}, {"en", false}};

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    i += decode_utf8_at(text, i).length;
  }
  return std::string(text.substr(0, i));
}

// Reading: a field into a value, with the reader's message on failure.
#define PM_READ(target, expr)                 \
  do {                                        \
    auto value_ = (expr);                     \
    if (!value_) return fail(value_.error()); \
    target = std::move(*value_);              \
  } while (0)

Result<Part> read_part(const JsonNode& node) {
  auto view = RecordView::open(node, "Part", kPartFields);
  if (!view) return fail(view.error());
  Part part;
  PM_READ(part.name, read_string(*view->field(0)));
  PM_READ(part.size, read_u64(*view->field(1)));
  PM_READ(part.sha256, read_string(*view->field(2)));
  return part;
}

Result<RuntimeFile> read_runtime_file(const JsonNode& node) {
  auto view = RecordView::open(node, "RuntimeFile", kRuntimeFileFields);
  if (!view) return fail(view.error());
  RuntimeFile file;
  PM_READ(file.path, read_string(*view->field(0)));
  PM_READ(file.sha256, read_string(*view->field(1)));
  return file;
}

Result<Notes> read_notes(const JsonNode& node) {
  auto view = RecordView::open(node, "Notes", kNotesFields);
  if (!view) return fail(view.error());
  Notes notes;
  if (view->field(0)) PM_READ(notes.es, read_string(*view->field(0)));
  if (view->field(1)) PM_READ(notes.en, read_string(*view->field(1)));
  return notes;
}

template <class T, class Reader>
Result<std::vector<T>> read_list(const JsonNode& node, Reader reader) {
  auto items = read_sequence(node);
  if (!items) return fail(items.error());
  std::vector<T> out;
  out.reserve((*items)->size());
  for (const JsonNode& item : **items) {
    auto value = reader(item);
    if (!value) return fail(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

Result<Engine> read_engine(const JsonNode& node) {
  auto view = RecordView::open(node, "Engine", kEngineFields);
  if (!view) return fail(view.error());
  Engine e;
  PM_READ(e.tag, read_string(*view->field(0)));
  PM_READ(e.name, read_string(*view->field(1)));
  if (view->field(2)) PM_READ(e.published, read_string(*view->field(2)));
  PM_READ(e.zip_name, read_string(*view->field(3)));
  PM_READ(e.zip_sha256, read_string(*view->field(4)));
  PM_READ(e.zip_size, read_u64(*view->field(5)));
  PM_READ(e.parts, read_list<Part>(*view->field(6), read_part));
  if (view->field(7)) PM_READ(e.notes, read_notes(*view->field(7)));
  if (view->field(8)) PM_READ(e.reprepare, read_bool(*view->field(8)));
  if (view->field(9)) PM_READ(e.min_launcher, read_string(*view->field(9)));
  if (view->field(10)) {
    PM_READ(e.runtime_files, read_list<RuntimeFile>(*view->field(10), read_runtime_file));
  }
  if (const JsonNode* channel = view->field(11); channel && channel->kind != JsonNode::Kind::Null) {
    std::string word;
    PM_READ(word, read_string(*channel));
    e.channel = std::move(word);
  }
  return e;
}

Result<Catalog> read_catalog(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  auto view = RecordView::open(*root, "Catalog", kCatalogFields);
  if (!view) return fail(view.error());
  Catalog catalog;
  PM_READ(catalog.schema, read_u32(*view->field(0)));
  if (view->field(1)) PM_READ(catalog.generated, read_string(*view->field(1)));
  PM_READ(catalog.engines, read_list<Engine>(*view->field(2), read_engine));
  return catalog;
}

#undef PM_READ

std::optional<std::string_view> engine_fault(const Engine& e) {
  // The strict reader has checked that every text is UTF-8: counting cannot go wrong.
  const std::size_t name = count_code_points(e.name);
  if (name == 0 || name > 80 || has_control_char(e.name)) return "invalid name";
  if (count_code_points(e.published) > 40 || has_control_char(e.published)) return "invalid date";
  if (!is_valid_zip_name(e.zip_name) || !e.zip_name.ends_with(".zip")) return "invalid ZIP name";
  if (!is_lower_hex_digest(e.zip_sha256)) return "invalid ZIP SHA-256";
  if (e.zip_size < 1 || e.zip_size > 4'294'967'296ull) return "invalid ZIP size";
  if (e.parts.empty() || e.parts.size() > 32) return "invalid number of parts";
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < e.parts.size(); ++i) {
    const Part& part = e.parts[i];
    char number[24];
    std::snprintf(number, sizeof number, ".%03zu", i + 1);
    if (part.name != e.zip_name + number) return "parts out of order or misnamed";
    if (part.size < 1 || !is_lower_hex_digest(part.sha256)) return "invalid part";
    total = part.size > UINT64_MAX - total ? UINT64_MAX : total + part.size;
  }
  if (total != e.zip_size) return "the parts do not add up to the ZIP size";
  if (count_code_points(e.notes.es) > 700 || count_code_points(e.notes.en) > 700) {
    return "notes too long";
  }
  if (!e.min_launcher.empty() && !parse_launcher_version(e.min_launcher)) {
    return "invalid minimum launcher";
  }
  if (e.channel && !is_catalog_channel(*e.channel)) return "invalid channel";
  if (e.runtime_files.size() > 96) return "too many runtime files";
  std::vector<std::string> seen;
  for (const RuntimeFile& file : e.runtime_files) {
    if (!is_valid_runtime_path(file.path) || !is_lower_hex_digest(file.sha256)) {
      return "invalid runtime file";
    }
    std::string lowered = to_ascii_lower(file.path);
    for (const std::string& earlier : seen) {
      if (earlier == lowered) return "invalid runtime file";
    }
    seen.push_back(std::move(lowered));
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_zip_name(std::string_view name) {
  if (name.empty() || name.size() > 120 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_catalog_channel(std::string_view channel) {
  return channel == "test" || channel == "beta" || channel == "candidate" || channel == "stable";
}

bool is_valid_runtime_path(std::string_view path) {
  if (path.empty() || path.size() > 160 || path[0] == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == ' ' || c == '-' || c == '.' || c == '_';
      if (!ok) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<Catalog> parse_catalog(std::string_view text) {
  if (text.size() > kCatalogByteLimit) return fail("catalog too big");
  auto catalog = read_catalog(text);
  if (!catalog) return fail("catalog: " + catalog.error());
  if (catalog->schema != 1) {
    return fail("catalog format " + std::to_string(catalog->schema) +
                " is not the one this launcher reads (1)");
  }
  if (catalog->engines.size() > 200) return fail("catalog with too many versions");
  for (std::size_t i = 0; i < catalog->engines.size(); ++i) {
    const Engine& e = catalog->engines[i];
    if (!is_release_tag(e.tag)) {
      return fail("catalog entry with an invalid tag: " + first_characters(e.tag, 40));
    }
    if (auto fault = engine_fault(e)) {
      return fail("catalog entry " + e.tag + ": " + std::string(*fault));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (catalog->engines[j].tag == e.tag) return fail("catalog lists " + e.tag + " twice");
    }
  }
  return catalog;
}

const std::vector<Engine>& builtin_engines() {
  static const std::vector<Engine> engines = [] {
    auto catalog = parse_catalog(builtin_catalog_text());
    return catalog ? std::move(catalog->engines) : std::vector<Engine>{};
  }();
  return engines;
}

Engine clone_engine_entry(const Engine& engine) { return engine; }

}  // namespace pm
