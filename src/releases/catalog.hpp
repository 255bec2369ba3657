#pragma once
// The engine catalog: the document that lists every engine version the launcher can offer
// and install, its validation, the copy built into the launcher, and the published copy
// fetched from the forge joined to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

struct Part {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct RuntimeFile {
  std::string path;
  std::string sha256;
};

struct Notes {
  std::string es;
  std::string en;
};

struct Engine {
  std::string tag;
  std::string name;
  std::string published;
  std::string zip_name;
  std::string zip_sha256;
  std::uint64_t zip_size = 0;
  std::vector<Part> parts;
  Notes notes;
  bool reprepare = false;
  std::string min_launcher;
  std::vector<RuntimeFile> runtime_files;
  std::optional<std::string> channel;
};

struct Catalog {
  std::uint32_t schema = 0;
  std::string generated;
  std::vector<Engine> engines;
};

inline constexpr std::size_t kCatalogByteLimit = 262'144;

// Reads and validates one catalog document; the first fault is the only message.
Result<Catalog> parse_catalog(std::string_view text);

bool is_valid_zip_name(std::string_view name);
bool is_catalog_channel(std::string_view channel);
bool is_valid_runtime_path(std::string_view path);

// A digest that stands in until the published file's own is supplied: 56 zeros and a number,
// which no file hashes to.
bool is_stand_in_digest(std::string_view sha256);
// Whether any digest of the entry (the archive's, a part's or a runtime file's) stands in: no
// download can pass its check, so none is made.
bool has_stand_in_digests(const Engine& engine);

// The catalog text inside the launcher, and its engines (read once; empty if it fails).
std::string_view builtin_catalog_text();
const std::vector<Engine>& builtin_engines();

// --- The published catalog -------------------------------------------------------------

inline constexpr std::string_view kCatalogReleaseTag = "engine-catalog";
inline constexpr std::string_view kCatalogAsset = "catalog.json";
inline constexpr std::string_view kCatalogDigestAsset = "catalog.json.sha256";

// Fetches the published catalog unless the last attempt ended less than 120 s ago.
void refresh_remote_catalog();
// Fetches, checks and keeps the published catalog now. A failure is one line on standard
// error; the engines already known stay in use.
void fetch_remote_catalog();
// The built-in engines and the new ones of the published catalog, newest first.
std::vector<Engine> catalog_engines();
std::optional<Engine> catalog_engine_for_tag(std::string_view tag);
Engine clone_engine_entry(const Engine& engine);

// The digest text of "catalog.json.sha256": the 64 digits alone or followed by the file name.
Result<std::string> parse_catalog_sha256_file(std::string_view bytes);
// Size, digest, then the document itself.
Result<Catalog> check_catalog_bytes(std::string_view bytes, std::string_view expected_digest,
                                    std::uint64_t declared_size);

// Tests: forgets the published engines and the time of the last attempt.
void reset_remote_catalog_for_tests();

}  // namespace pm
