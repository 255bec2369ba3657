#pragma once
// The commands of the PC analysis and the performance history.
#include "tasks/call.hpp"

namespace pm {

// The stored runs, oldest first.
Result<Json> history_command(const Args& args, const CallContext& call);
// One row per version and mode, newest version first.
Result<Json> compare_versions_command(const Args& args, const CallContext& call);
// The newest run against the one before it, from the run logs.
Result<Json> last_run_command(const Args& args, const CallContext& call);
// The PC facts (kept in pc.json), the recommendation and the system checks.
Result<Json> analyse_pc_command(const Args& args, const CallContext& call);
// Writes the recommended game settings and texture room; answers the State.
Result<Json> apply_recommendation_command(const Args& args, const CallContext& call);
// The three quality levels for this PC and card.
Result<Json> preset_levels_command(const Args& args, const CallContext& call);
// Stores one quality level in the configuration; answers the State.
Result<Json> apply_level_command(const Args& args, const CallContext& call);
// The video-memory stretch the selected version's script uses for this card.
Result<Json> vram_tier_info_command(const Args& args, const CallContext& call);
// What the memory panel offers for this card and version.
Result<Json> memory_advice_command(const Args& args, const CallContext& call);

}  // namespace pm
