#pragma once
// Commands of the saved games and the storage: backup, restore, purge, the folder opener, the
// overview and the sizes, the cache folder change and the deletion of one cache.
#include "tasks/call.hpp"

namespace pm {

// `storage_backup` (folder: optional text): the path of the written backup.
Result<Json> storage_backup_command(const Args& args, const CallContext& call);
// `storage_restore` (path, folder): the "before restore" backup's path, or null.
Result<Json> storage_restore_command(const Args& args, const CallContext& call);
// `storage_purge` (driver): the bytes freed.
Result<Json> storage_purge_command(const Args& args, const CallContext& call);
// `open_folder` (which, path: optional text): null once the folder was handed on.
Result<Json> open_folder_command(const Args& args, const CallContext& call);

// `storage_state` (measure, backups: optional text): the storage overview.
Result<Json> storage_state_command(const Args& args, const CallContext& call);
// `cache_sizes`: the eight size rows.
Result<Json> cache_sizes_command(const Args& args, const CallContext& call);
// `storage_set_cache_dir` (folder: optional text): null.
Result<Json> storage_set_cache_dir_command(const Args& args, const CallContext& call);
// `storage_delete_cache` (id): the bytes freed.
Result<Json> storage_delete_cache_command(const Args& args, const CallContext& call);

}  // namespace pm
