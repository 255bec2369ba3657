#pragma once
// Choosing a new file's name among numbered candidates so that two writers (threads of this
// process or other processes) never take the same one: the name is claimed by creating the
// file, empty, where nothing stands, and the writer then puts its content in place under it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "util/result.hpp"

namespace pm {

// Tries candidate(0), candidate(1), ... candidate(count - 1) in turn and creates, empty and
// exclusively, the first at which nothing stands (a link counts as something); answers its
// path, or nothing when every candidate is taken. A name another writer creates between the
// test and the creation counts as taken; one that is free again when the failed creation is
// looked at (another writer's staging name it has moved on from) is tried again. Error: the
// system's text of a creation that failed for another reason.
Result<std::optional<std::filesystem::path>> claim_new_file(
    std::size_t count, const std::function<std::filesystem::path(std::size_t)>& candidate);

}  // namespace pm
