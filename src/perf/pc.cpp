/*
 * Gathers the facts about the player's PC and carries them to and from the text of pc.json. A
 * table of field names and a switch over the same positions tie each JSON name to its struct
 * member, and both the writer and the reader go through that pair. A probe fills the record from
 * the platform services and the registry, serializing turns it into text, and parsing brings it
 * back. Parsing is all or nothing: one malformed field refuses the whole text, while a field that
 * is absent keeps its default.
 */
#include "perf/pc.hpp"

#include <array>
#include <cstring>
#include <set>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/atomic_write.hpp"
#include "state/paths.hpp"
#include "state/registry_read.hpp"
#include "util/json.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

enum class FieldKind { Text, U32, U64, Switch, OptionalU64 };

struct PcField {
  std::string_view name;
  FieldKind kind;
};

// The one description of the record: the order of the file, of the reader's array form and
// of every answer that holds it.
constexpr std::array<PcField, 16> kPcFields{{
    {"cpu", FieldKind::Text},
    {"cores", FieldKind::U32},
    {"threads", FieldKind::U32},
    {"gpu", FieldKind::Text},
    {"gpu_vendor", FieldKind::U32},
    {"vram_mb", FieldKind::U64},
    {"driver", FieldKind::Text},
    {"ram_mb", FieldKind::U64},
    {"width", FieldKind::U32},
    {"height", FieldKind::U32},
    {"refresh", FieldKind::U32},
    {"rebar", FieldKind::Switch},
    {"hags", FieldKind::Switch},
    {"game_mode", FieldKind::Switch},
    {"free_disk_gb", FieldKind::OptionalU64},
    {"windows_build", FieldKind::Text},
}};

// Exactly one pointer is set and the rest stay null. Users test text, u32, u64 and flag in turn
// and take optional_u64 as what remains, so a new member type needs a pointer here and a branch in
// both value_text and read_field.
struct FieldRef {
  std::string* text = nullptr;
  std::uint32_t* u32 = nullptr;
  std::uint64_t* u64 = nullptr;
  std::optional<bool>* flag = nullptr;
  std::optional<std::uint64_t>* optional_u64 = nullptr;
};

// The case numbers are positions in kPcFields, so a field that is added or moved there must change
// here in step, or values land under the wrong names. The default stands for position 15 and would
// also catch anything larger; callers therefore keep i below kPcFields.size().
FieldRef field_ref(PcInfo& p, std::size_t i) {
  switch (i) {
    case 0:
      return {.text = &p.cpu};
    case 1:
      return {.u32 = &p.cores};
    case 2:
      return {.u32 = &p.threads};
    case 3:
      return {.text = &p.gpu};
    case 4:
      return {.u32 = &p.gpu_vendor};
    case 5:
      return {.u64 = &p.vram_mb};
    case 6:
      return {.text = &p.driver};
    case 7:
      return {.u64 = &p.ram_mb};
    case 8:
      return {.u32 = &p.width};
    case 9:
      return {.u32 = &p.height};
    case 10:
      return {.u32 = &p.refresh};
    case 11:
      return {.flag = &p.rebar};
    case 12:
      return {.flag = &p.hags};
    case 13:
      return {.flag = &p.game_mode};
    case 14:
      return {.optional_u64 = &p.free_disk_gb};
    default:
      return {.text = &p.windows_build};
  }
}

// Quotes and escapes one string as compact JSON. The replace handler puts U+FFFD in place of
// invalid UTF-8, where the library's default handler would throw.
std::string json_text(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The record is taken by non-const reference only because field_ref hands out writable pointers;
// nothing is changed here.
std::string value_text(PcInfo& p, std::size_t i) {
  const FieldRef f = field_ref(p, i);
  if (f.text) return json_text(*f.text);
  if (f.u32) return std::to_string(*f.u32);
  if (f.u64) return std::to_string(*f.u64);
  // The first star tests whether the switch is known and the second reads it, so an unknown state
  // is written as null and stays distinct from false.
  if (f.flag) return !*f.flag ? "null" : (**f.flag ? "true" : "false");
  return *f.optional_u64 ? std::to_string(**f.optional_u64) : "null";
}

constexpr std::string_view kUnreadable = "pc.json is not readable";

// Stores one JSON value in field i, or fails and leaves that field as it was. The kinds must match
// exactly: null is accepted only for the optional fields, and a number given as a string is
// refused.
Status read_field(const JsonNode& node, PcInfo& p, std::size_t i) {
  const FieldRef f = field_ref(p, i);
  using K = JsonNode::Kind;
  if (f.text) {
    if (node.kind != K::String) return fail(std::string(kUnreadable));
    *f.text = node.text;
  } else if (f.u32) {
    // The range is checked before the narrowing cast, which would otherwise turn 4294967296 into
    // 0.
    if (node.kind != K::Unsigned || node.unsigned_value > UINT32_MAX) {
      return fail(std::string(kUnreadable));
    }
    *f.u32 = static_cast<std::uint32_t>(node.unsigned_value);
  } else if (f.u64) {
    if (node.kind != K::Unsigned) return fail(std::string(kUnreadable));
    *f.u64 = node.unsigned_value;
  } else if (f.flag) {
    if (node.kind == K::Null) {
      f.flag->reset();
    } else if (node.kind == K::Boolean) {
      *f.flag = node.boolean;
    } else {
      return fail(std::string(kUnreadable));
    }
  } else {
    if (node.kind == K::Null) {
      f.optional_u64->reset();
    } else if (node.kind == K::Unsigned) {
      *f.optional_u64 = node.unsigned_value;
    } else {
      return fail(std::string(kUnreadable));
    }
  }
  return {};
}

std::string adapter_name(const std::string& description) {
  return std::string(trim_unicode(description));
}

}  // namespace

// Each part is shifted down and masked to 16 bits: 0x001F000F000A1234 gives "31.15.10.4660".
std::string driver_version_text(std::uint64_t v) {
  return std::to_string((v >> 48) & 0xFFFF) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
         std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

std::string serialize_pc_info(const PcInfo& info) {
  // field_ref needs a record it may point into for writing, so the constant argument is copied
  // once.
  PcInfo copy = info;
  std::string out = "{\n";
  for (std::size_t i = 0; i < kPcFields.size(); ++i) {
    out += "  \"";
    out += kPcFields[i].name;
    out += "\": ";
    out += value_text(copy, i);
    // A comma follows every field but the last: at i = 15 the test 16 < 16 fails and only the line
    // break is added.
    out += i + 1 < kPcFields.size() ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

Json pc_info_json(const PcInfo& info) {
  // The file's text is valid JSON with the fields in order, so the answer and the file can
  // never disagree.
  return Json::parse(serialize_pc_info(info));
}

Result<PcInfo> parse_pc_report(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return fail(std::string(kUnreadable));
  PcInfo info;
  if (doc->kind == JsonNode::Kind::Array) {
    // A shorter array is accepted and leaves the trailing fields at their defaults; a longer one
    // has values with no field to go to and would run past the table.
    if (doc->items.size() > kPcFields.size()) return fail(std::string(kUnreadable));
    for (std::size_t i = 0; i < doc->items.size(); ++i) {
      if (auto ok = read_field(doc->items[i], info, i); !ok) return fail(ok.error());
    }
    return info;
  }
  if (doc->kind != JsonNode::Kind::Object) return fail(std::string(kUnreadable));
  // The views point into the keys held by doc, which outlives the set. A repeated key refuses the
  // text even when its name is not in the table.
  std::set<std::string_view> seen;
  for (std::size_t k = 0; k < doc->keys.size(); ++k) {
    if (!seen.insert(doc->keys[k]).second) return fail(std::string(kUnreadable));
    // keys[k] belongs to items[k]. A key that matches no table entry passes through this loop
    // without effect, so unknown fields are ignored.
    for (std::size_t i = 0; i < kPcFields.size(); ++i) {
      if (kPcFields[i].name != doc->keys[k]) continue;
      if (auto ok = read_field(doc->items[k], info, i); !ok) return fail(ok.error());
    }
  }
  return info;
}

Result<std::filesystem::path> pc_json_path() {
  auto dir = launcher_dir();
  if (!dir) return fail(dir.error());
  return *dir / "pc.json";
}

Status write_pc_json(const PcInfo& info) {
  auto path = pc_json_path();
  if (!path) return fail(path.error());
  return atomic_write_file(*path, serialize_pc_info(info));
}

// A missing folder, an unreadable file and a malformed record all end in the same empty answer, so
// callers cannot tell them apart.
std::optional<PcInfo> read_pc_json() {
  auto path = pc_json_path();
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text) return std::nullopt;
  auto info = parse_pc_report(*text);
  if (!info) return std::nullopt;
  return *info;
}

std::optional<std::uint32_t> read_registry_dword(RegistryHive hive, std::string_view subkey,
                                                 std::string_view value_name) {
  const Registry* registry = services().registry;
  if (!registry) return std::nullopt;
  const auto value = registry->read(hive, subkey, value_name);
  // Type 4 is REG_DWORD. The size test must come before the four bytes are indexed below.
  if (!value || value->type != 4 || value->bytes.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(value->bytes.data());
  // The bytes are stored lowest first, so 02 00 00 00 gives 2. Going through unsigned char keeps a
  // byte above 0x7F from being sign-extended into the higher ones.
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::optional<std::uint64_t> disk_free_gb(const std::filesystem::path& folder) {
  const SystemInfo* system = services().system;
  if (!system) return std::nullopt;
  const auto bytes = system->free_disk_bytes(folder);
  if (!bytes) return std::nullopt;
  // Shifting by 30 divides by 1 GiB and rounds down, so a little under 2 GiB is reported as 1.
  return *bytes >> 30;
}

PcInfo probe_pc() {
  PcInfo info;
  const Services& s = services();
  if (s.pc) {
    // In both counts 0 stands for a number that could not be read.
    info.threads = s.pc->logical_processors().value_or(0);
    info.cores = s.pc->physical_cores().value_or(0);
  }
  if (auto name = read_registry_string(RegistryHive::LocalMachine,
                                       "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                       "ProcessorNameString")) {
    info.cpu = *name;
  } else if (s.pc) {
    // Linux has no registry; the system's own processor name stands in.
    info.cpu = std::string(trim_unicode(s.pc->cpu_name().value_or("")));
  }

  // This probe keeps the first of equally large adapters and keeps Microsoft's own; the
  // process-wide adapter list decides differently on purpose.
  if (s.gpus && s.gpus->can_list()) {
    const auto adapters = s.gpus->adapters();
    // An index is kept instead of a copy because the driver version and upload heap queries below
    // take the adapter's position in this same list.
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < adapters.size(); ++i) {
      if (!adapters[i].description_read || adapters[i].software) continue;
      // The strict comparison lets the earlier adapter win a tie: with 8192, 8192 and 4096 MiB,
      // index 0 is kept.
      if (!kept || adapters[i].dedicated_video_memory > adapters[*kept].dedicated_video_memory) {
        kept = i;
      }
    }
    if (kept) {
      const GpuAdapterInfo& a = adapters[*kept];
      // Bytes to whole MiB: 8589934592 becomes 8192.
      info.vram_mb = a.dedicated_video_memory >> 20;
      info.gpu = adapter_name(a.name);
      info.gpu_vendor = a.vendor_id;
      if (s.pc) {
        if (auto v = s.pc->driver_version(*kept)) info.driver = driver_version_text(*v);
        info.rebar = s.pc->gpu_upload_heaps(*kept);
      }
    }
  }

  if (s.pc) {
    if (auto mode = s.pc->primary_display()) {
      info.width = mode->width;
      info.height = mode->height;
      info.refresh = mode->refresh;
    }
  }
  if (s.system) {
    if (auto memory = s.system->memory()) info.ram_mb = memory->total_physical >> 20;
  }
  if (auto mode =
          read_registry_dword(RegistryHive::LocalMachine,
                              "SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers", "HwSchMode")) {
    // Only the value 2 counts as on. When the value cannot be read the field stays unset, which
    // pc.json shows as null.
    info.hags = *mode == 2;
  }
  const auto game_mode = read_registry_dword(RegistryHive::CurrentUser,
                                             "Software\\Microsoft\\GameBar", "AutoGameModeEnabled");
  // Only a stored 0 means off. A missing or unreadable value counts as on, so after a probe this
  // field is always set, unlike hags.
  info.game_mode = !(game_mode && *game_mode == 0);
  // The folder the data folder is made in: on Linux without the variable, the XDG one.
  if (auto base = local_app_data_dir()) info.free_disk_gb = disk_free_gb(*base);
  constexpr std::string_view kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  if (auto build = read_registry_string(RegistryHive::LocalMachine, kVersionKey, "CurrentBuild")) {
    info.windows_build = *build;
    // The revision is appended only when the build was read: build 22631 with revision 3007 gives
    // "22631.3007", and without a revision the build stands alone.
    if (auto ubr = read_registry_dword(RegistryHive::LocalMachine, kVersionKey, "UBR")) {
      info.windows_build += "." + std::to_string(*ubr);
    }
  }
  return info;
}

}  // namespace pm
