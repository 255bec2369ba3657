#include "report/report_commands.hpp"

#include <system_error>

#include "platform/services.hpp"
#include "report/report_names.hpp"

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
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (auto opened = services().opener->open_path(*folder); !opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace pm
