#pragma once
// What the program and runtime-file tests need to know of a path, in the terms the system
// gives them: whether it is a folder, and whether it is a link or a junction (a reparse point
// that stands for another name) rather than the file itself.
#include <filesystem>
#include <optional>

namespace pm {

struct PathAttributes {
  bool directory = false;
  bool reparse_point = false;   // a reparse point of any kind; a link is one
  bool name_surrogate = false;  // the reparse point is a symbolic link or a junction
};

enum class AttributeRead {
  Read,
  Failed,
  // The system refuses to open what the entry stands for, the way it refuses an application
  // execution alias (Windows error 1920); the entry itself may still be examined.
  TargetUnreachable,
};

struct FollowedAttributes {
  AttributeRead outcome = AttributeRead::Failed;
  PathAttributes attributes;  // meaningful when Read
};

// The attributes of what the path names, links followed.
FollowedAttributes followed_attributes(const std::filesystem::path& path);

// The entry itself, links not followed; nothing when it cannot be examined.
std::optional<PathAttributes> entry_attributes(const std::filesystem::path& path);

}  // namespace pm
