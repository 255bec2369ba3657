/*
 * Answers the page's report commands by passing their arguments to the code that builds reports
 * and issue links, and wrapping the results as JSON. The two commands that write a ZIP run
 * build_report_zip through run_blocking; the others do their work directly. A report name from the
 * page must pass is_report_name before it is joined to the reports folder. The handlers keep no
 * state between calls, so none depends on another having run.
 */
#include "report/report_commands.hpp"

#include <system_error>

#include "platform/file_attributes.hpp"
#include "platform/services.hpp"
#include "report/crash_reason.hpp"
#include "report/issue.hpp"
#include "report/perf_report.hpp"
#include "report/redact.hpp"
#include "report/report_names.hpp"
#include "report/report_zip.hpp"
#include "tasks/task_runner.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {

Result<Json> open_report_folder_command(const Args& args, const CallContext&) {
  auto folder = reports_dir();
  if (!folder) return fail(folder.error());
  auto name = args.optional_text(0);
  std::error_code ec;
  // The name is tested before it is joined to the folder, so it cannot step outside it.
  if (name && is_report_name(*name) && std::filesystem::is_regular_file(*folder / *name, ec)) {
    if (auto shown = services().opener->reveal(*folder / *name); !shown) return fail(shown.error());
    return Json(nullptr);
  }
  // This call resets ec, so the error left by looking up a missing report does not fail the
  // command.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec));
  if (auto opened = services().opener->open_path(*folder); !opened) return fail(opened.error());
  return Json(nullptr);
}

Result<Json> report_preview_command(const Args&, const CallContext&) {
  std::filesystem::path log, dump;
  // On failure both paths stay empty, which the steps below take as no log and no dump.
  if (auto files = game_crash_files()) std::tie(log, dump) = *files;
  std::string reason;
  if (auto tail = log.empty() ? Result<std::string>(fail("")) : read_log_tail(log)) {
    const std::vector<std::string> values = personal_values();
    // Redacted before it is shortened, so that a value the cut would split is still found.
    const auto summary =
        crash_log_reason(*tail, [&](std::string_view text) { return redact_text(text, values); });
    if (summary) reason = summary->reason;
  }
  std::uint64_t dump_bytes = 0;
  if (!dump.empty()) {
    const auto attributes = entry_attributes(dump);
    std::error_code ec;
    // The same test decide_dump makes: a folder or a link keeps dump_bytes at 0 and so counts as
    // no dump.
    if (attributes && !attributes->directory && !attributes->name_surrogate) {
      const auto size = std::filesystem::file_size(dump, ec);
      if (!ec) dump_bytes = size;
    }
  }
  std::error_code ec;
  const bool has_log = !log.empty() && std::filesystem::is_regular_file(log, ec);
  Json answer = Json::object();
  answer["reason"] = reason;
  answer["has_log"] = has_log;
  // Stays true for a dump larger than kDumpLimit, which a report would leave out as too big; the
  // page can tell by comparing the two sizes.
  answer["has_dump"] = dump_bytes > 0;
  answer["dump_bytes"] = dump_bytes;
  answer["dump_limit"] = kDumpLimit;
  return answer;
}

Result<Json> report_make_command(const Args& args, const CallContext&) {
  const bool include_dump = args.boolean(0);
  auto made = run_blocking([include_dump] { return build_report_zip(include_dump); });
  if (!made) return fail(made.error());
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(made->path, ec);
  Json answer = Json::object();
  answer["path"] = lossy_utf8_of(made->path);
  answer["name"] = lossy_utf8_of(made->path.filename());
  // The report is already written here, so a failed size query answers 0 instead of failing the
  // command.
  answer["bytes"] = ec ? std::uintmax_t{0} : bytes;
  answer["dump"] = std::string(dump_status_word(made->dump));
  return answer;
}

Result<Json> create_report_command(const Args&, const CallContext&) {
  auto made = run_blocking([] { return build_report_zip(false); });
  if (!made) return fail(made.error());
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(made->path, ec);
  // The result is dropped because the ZIP exists either way and its path is still answered.
  if (!ec) (void)services().opener->reveal(absolute);
  return Json(lossy_utf8_of(made->path));
}

// Checks only the form of the name; a well-formed name with no file behind it still gets a path.
Result<Json> report_path_command(const Args& args, const CallContext&) {
  const std::string& name = args.text(0);
  if (!is_report_name(name)) return fail("not a report of this launcher");
  auto folder = reports_dir();
  if (!folder) return fail(folder.error());
  return Json(lossy_utf8_of(*folder / name));
}

Result<Json> perf_report_command(const Args&, const CallContext&) {
  return Json(perf_report_text());
}

namespace {
// Takes the link as a Result, so a failure to build it is passed on and nothing is opened.
Result<Json> open_link(const Result<std::string>& link) {
  if (!link) return fail(link.error());
  if (auto opened = services().opener->open_url(*link); !opened) return fail(opened.error());
  return Json(nullptr);
}
}  // namespace

Result<Json> open_issue_command(const Args&, const CallContext&) {
  return open_link(perf_issue_link(perf_report_text()));
}

Result<Json> open_issue_kind_command(const Args& args, const CallContext&) {
  // A missing note becomes empty text, while a missing third argument stays unset.
  return open_link(
      build_issue_link(args.text(0), args.optional_text(1).value_or(""), args.optional_text(2)));
}

}  // namespace pm
