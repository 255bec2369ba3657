#pragma once
// The page's command that fetches the update notes.
#include "tasks/call.hpp"

namespace pm {

// Command `latest_news`: the notes document in the asked language, as text.
Result<Json> latest_news_command(const Args& args, const CallContext& call);

}  // namespace pm
