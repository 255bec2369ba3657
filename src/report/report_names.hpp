#pragma once
// Names and the folder of the issue reports.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// 16 to 80 bytes, "BY MORVA Report " first, ".zip" last, and only ASCII letters, digits,
// spaces, "-", "." and "_": every name the report archive produces, and nothing that could
// step out of the reports folder.
bool is_report_name(std::string_view name);

// The Documents folder joined with "BY MORVA Reports" (not created); "no Documents folder"
// when there is none.
Result<std::filesystem::path> reports_dir();

}  // namespace pm
