#include "releases/catalog.hpp"

#include <cstdio>
#include <mutex>

#include "releases/version_rules.hpp"
#include "util/ascii.hpp"
#include "util/record_fields.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

// Uppercase digits are refused, which leaves each digest a single accepted spelling.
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

// These tables map JSON keys to members and name the reader for each. A reader is a template
// argument of the table above it, so the inner records have to be defined first.
constexpr RecordField<Part> kPartFields[] = {
    read_field<&Part::name, read_string>("name", true),
    read_field<&Part::size, read_u64>("size", true),
    read_field<&Part::sha256, read_string>("sha256", true),
};
Result<Part> read_part(const JsonNode& node) {
  return read_record_at<Part>(node, "Part", kPartFields);
}

constexpr RecordField<RuntimeFile> kRuntimeFileFields[] = {
    read_field<&RuntimeFile::path, read_string>("path", true),
    read_field<&RuntimeFile::sha256, read_string>("sha256", true),
};
Result<RuntimeFile> read_runtime_file(const JsonNode& node) {
  return read_record_at<RuntimeFile>(node, "RuntimeFile", kRuntimeFileFields);
}

constexpr RecordField<Notes> kNotesFields[] = {
    read_field<&Notes::es, read_string>("es", false),
    read_field<&Notes::en, read_string>("en", false),
};
Result<Notes> read_notes(const JsonNode& node) {
  return read_record_at<Notes>(node, "Notes", kNotesFields);
}

// Null is no channel: the tag decides.
Status read_channel(Engine& e, const JsonNode& node) {
  // Success with the member left unset; engine_fault then skips its channel check.
  if (node.kind == JsonNode::Kind::Null) return {};
  auto word = read_string(node);
  if (!word) return fail(word.error());
  // Takes any string here, even an empty one; engine_fault checks it against the known channels
  // later.
  e.channel = std::move(*word);
  return {};
}

constexpr RecordField<Engine> kEngineFields[] = {
    read_field<&Engine::tag, read_string>("tag", true),
    read_field<&Engine::name, read_string>("name", true),
    read_field<&Engine::published, read_string>("published", false),
    read_field<&Engine::zip_name, read_string>("zip_name", true),
    read_field<&Engine::zip_sha256, read_string>("zip_sha256", true),
    read_field<&Engine::zip_size, read_u64>("zip_size", true),
    read_field<&Engine::parts, read_list<Part, read_part>>("parts", true),
    read_field<&Engine::notes, read_notes>("notes", false),
    read_field<&Engine::reprepare, read_bool>("reprepare", false),
    read_field<&Engine::min_launcher, read_string>("min_launcher", false),
    read_field<&Engine::runtime_files, read_list<RuntimeFile, read_runtime_file>>("runtime_files",
                                                                                  false),
    {"channel", &read_channel, nullptr, false},
};
Result<Engine> read_engine(const JsonNode& node) {
  return read_record_at<Engine>(node, "Engine", kEngineFields);
}

constexpr RecordField<Catalog> kCatalogFields[] = {
    read_field<&Catalog::schema, read_u32>("schema", true),
    read_field<&Catalog::generated, read_string>("generated", false),
    read_field<&Catalog::engines, read_list<Engine, read_engine>>("engines", true),
};
Result<Catalog> read_catalog(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  return read_record_at<Catalog>(*root, "Catalog", kCatalogFields);
}

// Returns the first fault found, or nothing. The texts are literals, so the view stays valid after
// the engine is gone. The tag is not looked at here: parse_catalog checks it first, because it
// puts the tag in the message.
std::optional<std::string_view> engine_fault(const Engine& e) {
  // The strict reader has checked that every text is UTF-8: counting cannot go wrong.
  const std::size_t name = count_code_points(e.name);
  if (name == 0 || name > 80 || has_control_char(e.name)) return "invalid name";
  if (count_code_points(e.published) > 40 || has_control_char(e.published)) return "invalid date";
  if (!is_valid_zip_name(e.zip_name) || !e.zip_name.ends_with(".zip")) return "invalid ZIP name";
  if (!is_lower_hex_digest(e.zip_sha256)) return "invalid ZIP SHA-256";
  // The upper bound is 2^32 bytes, 4 GiB, and is itself allowed.
  if (e.zip_size < 1 || e.zip_size > 4'294'967'296ull) return "invalid ZIP size";
  if (e.parts.empty() || e.parts.size() > 32) return "invalid number of parts";
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < e.parts.size(); ++i) {
    const Part& part = e.parts[i];
    char number[24];
    // Suffixes count from 1 with three digits, so part 0 of "x.zip" must be "x.zip.001" and part 1
    // "x.zip.002". List order is thereby fixed to file order.
    std::snprintf(number, sizeof number, ".%03zu", i + 1);
    if (part.name != e.zip_name + number) return "parts out of order or misnamed";
    if (part.size < 1 || !is_lower_hex_digest(part.sha256)) return "invalid part";
    // The sum sticks at the maximum instead of wrapping. Otherwise a part of 2^64-1 bytes followed
    // by one of 2 would add up to 1 and could match a small ZIP size; the maximum never can, as
    // zip_size is at most 2^32.
    total = part.size > UINT64_MAX - total ? UINT64_MAX : total + part.size;
  }
  if (total != e.zip_size) return "the parts do not add up to the ZIP size";
  if (count_code_points(e.notes.es) > 700 || count_code_points(e.notes.en) > 700) {
    return "notes too long";
  }
  // An empty text means no minimum and is accepted.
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
    // Compared in lower case because Windows file names normally ignore case: "SDL3.dll" and
    // "sdl3.dll" would be the same file.
    std::string lowered = to_ascii_lower(file.path);
    for (const std::string& earlier : seen) {
      if (earlier == lowered) return "invalid runtime file";
    }
    seen.push_back(std::move(lowered));
  }
  return std::nullopt;
}

}  // namespace

// Accepts a plain file name of up to 120 bytes: no separators, no spaces, no leading dot. The
// ".zip" ending is not required here; engine_fault asks for it separately.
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

// Accepts a relative path with forward slashes only. Refusing the colon keeps out drive letters
// such as "C:".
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
    // The empty part catches both "a//b" and a trailing slash: in "a/" the second round starts at
    // 2 and finds nothing. Refusing ".." keeps the path from climbing out of its folder.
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
  // Checked before parsing, so an oversized document costs no parsing work.
  if (text.size() > kCatalogByteLimit) return fail("catalog too big");
  auto catalog = read_catalog(text);
  if (!catalog) return fail("catalog: " + catalog.error());
  // The engines have already been read by now, so a document of another format may fail in the
  // reader before it gets this message.
  if (catalog->schema != 1) {
    return fail("catalog format " + std::to_string(catalog->schema) +
                " is not the one this launcher reads (1)");
  }
  if (catalog->engines.size() > 200) return fail("catalog with too many versions");
  for (std::size_t i = 0; i < catalog->engines.size(); ++i) {
    const Engine& e = catalog->engines[i];
    if (!is_release_tag(e.tag)) {
      // The tag is cut to 40 characters because an invalid one can be of any length.
      return fail("catalog entry with an invalid tag: " + first_characters(e.tag, 40));
    }
    if (auto fault = engine_fault(e)) {
      return fail("catalog entry " + e.tag + ": " + std::string(*fault));
    }
    // Compares with the earlier entries only, which covers each pair once: at most 19,900
    // comparisons for 200 engines. Tags must match exactly, case included, to count as duplicates.
    for (std::size_t j = 0; j < i; ++j) {
      if (catalog->engines[j].tag == e.tag) return fail("catalog lists " + e.tag + " twice");
    }
  }
  return catalog;
}

bool is_stand_in_digest(std::string_view sha256) {
  // True when the first 56 characters are zeros; the last eight are not examined. A text of zeros
  // alone counts too, since the search then returns npos, which is above 56.
  return sha256.size() == 64 && sha256.find_first_not_of('0') >= 56;
}

// One such digest anywhere marks the whole entry. Ask this before a download, as parse_catalog
// does not refuse these entries.
bool has_stand_in_digests(const Engine& engine) {
  if (is_stand_in_digest(engine.zip_sha256)) return true;
  for (const Part& part : engine.parts) {
    if (is_stand_in_digest(part.sha256)) return true;
  }
  for (const RuntimeFile& file : engine.runtime_files) {
    if (is_stand_in_digest(file.sha256)) return true;
  }
  return false;
}

const std::vector<Engine>& builtin_engines() {
  // Initialised on the first call, once even with several threads, and the reference stays valid
  // for the rest of the run. If parsing fails, the message is dropped and the list stays empty.
  static const std::vector<Engine> engines = [] {
    auto catalog = parse_catalog(builtin_catalog_text());
    return catalog ? std::move(catalog->engines) : std::vector<Engine>{};
  }();
  return engines;
}

// A full copy with its own strings and lists, so changing it leaves the shared entry alone.
Engine clone_engine_entry(const Engine& engine) { return engine; }

}  // namespace pm
