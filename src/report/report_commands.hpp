#pragma once
// The page's commands of the issue reports.
#include "tasks/call.hpp"

namespace pm {

// Command `open_report_folder`: shows the named report selected in its folder, or opens the
// reports folder (created when missing) when no such report exists.
Result<Json> open_report_folder_command(const Args& args, const CallContext& call);

// Command `report_preview`: the crash reason, whether the crash log and a dump are there and
// the dump's size, before a report is made. Never fails.
Result<Json> report_preview_command(const Args& args, const CallContext& call);

// Command `report_make` (includeDump): builds a report ZIP and answers its path, name, size
// and what became of the dump.
Result<Json> report_make_command(const Args& args, const CallContext& call);

// Command `create_report`: builds a report without the dump, shows it in its folder and
// answers its path.
Result<Json> create_report_command(const Args& args, const CallContext& call);

// Command `report_path` (name): the full path of a report of this launcher.
Result<Json> report_path_command(const Args& args, const CallContext& call);

// Command `perf_report`: the performance report text.
Result<Json> perf_report_command(const Args& args, const CallContext& call);

// Command `open_issue`: opens a performance issue on the forge with the report as its body.
Result<Json> open_issue_command(const Args& args, const CallContext& call);

// Command `open_issue_kind` (kind, note, zip): opens a crash, bug or performance issue.
Result<Json> open_issue_kind_command(const Args& args, const CallContext& call);

}  // namespace pm
