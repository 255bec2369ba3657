/*
 * Checks archive parts in catalog order, with `index` and `received` marking the place. Callers
 * feed a part's chunks, end that part, repeat for the next, and finish once after the last.
 */
#include "releases/split_verify.hpp"

namespace pm {

Status zip_parts_admit(ZipPartsCheck& check, std::size_t size) {
  const auto& parts = check.engine->parts;
  if (check.index >= parts.size()) return fail("more data than the catalog lists");
  const Part& part = parts[check.index];
  // Counted before the check: at 90 of 100 bytes a chunk of 20 gives 110 and is refused, and the
  // part can then no longer be ended.
  check.received += size;
  if (check.received > part.size) return fail("Oversized " + part.name);
  return {};
}

Status zip_parts_feed(ZipPartsCheck& check, std::string_view chunk) {
  if (auto admitted = zip_parts_admit(check, chunk.size()); !admitted) return admitted;
  check.part_digest.update(chunk);
  check.whole_digest.update(chunk);
  return {};
}

Status zip_parts_end_part(ZipPartsCheck& check) {
  const auto& parts = check.engine->parts;
  if (check.index >= parts.size()) return fail("more data than the catalog lists");
  const Part& part = parts[check.index];
  if (check.received != part.size) return fail("Incomplete " + part.name);
  if (check.part_digest.finish_hex() != part.sha256)
    return fail("SHA-256 mismatch in " + part.name);
  ++check.index;
  check.received = 0;
  return {};
}

Status zip_parts_finish(ZipPartsCheck check) {
  // Two listed parts need two successful ends, so stopping early is reported as missing parts.
  if (check.index != check.engine->parts.size()) return fail("missing parts");
  if (check.whole_digest.finish_hex() != check.engine->zip_sha256) {
    return fail(check.engine->tag + " SHA-256 mismatch");
  }
  return {};
}

}  // namespace pm
