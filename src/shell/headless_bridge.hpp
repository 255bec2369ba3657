#pragma once
// The bridge as the headless host puts it into the page: the shared bridge over fetch and
// Server-Sent Events, with the dialogs drawn inside the page. The tabs of one browser share one
// event stream; after a gap in which events may have been missed, listeners of
// `events-resumed` hear of it (payload null).
#include <string_view>

namespace pm {

std::string_view headless_bridge_script();

}  // namespace pm
