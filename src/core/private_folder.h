#pragma once
// Folders only the current user can reach, for files another local user must never plant or
// redirect (the update staging folder). Nothing here ever follows a symbolic link.
#include <QString>
#include <optional>

namespace private_folder {

// Makes every folder of `path` below `root` that is missing (0700 outside Windows) and checks
// each one below `root`: a real folder, not a link, owned by this user and reachable by no
// one else. `root` itself is the user's own (the cache or the local application data
// folder). The reason it cannot be used, or none when it can.
std::optional<QString> ensure(const QString& root, const QString& path);

// Makes `path` safe to create anew: a link found there is removed (never its target); a
// folder or any other non-file there is a reason to stop. The reason, or none.
std::optional<QString> clearForNewFile(const QString& path);

}  // namespace private_folder
