#pragma once
// Folders only the current user can reach, for files another local user must never plant or
// redirect (the update staging folder). Nothing here ever follows a symbolic link.
#include <QString>
#include <QStringList>
#include <optional>

namespace private_folder {

// Makes every folder of `path` below `root` that is missing (0700 outside Windows) and checks
// each one below `root`: a real folder, not a link, owned by this user and reachable by no
// one else. `root` itself is the user's own (the cache or the local application data
// folder). The reason it cannot be used, or none when it can.
std::optional<QString> ensure(const QString& root, const QString& path);

// The folder names that lead from `root` down to `path` ("/"-separated, cleaned), or none
// when `path` is not `root` or below it.
std::optional<QStringList> partsBelow(const QString& root, const QString& path);

// Makes `path` safe to create anew: a link found there is removed (never its target); a
// folder or any other non-file there is a reason to stop. The reason, or none.
std::optional<QString> clearForNewFile(const QString& path);

// What `remove` may take away at a path.
enum class Removal {
    file,         // a file or a link; a folder there stays
    tree,         // a folder with everything in it; a link met anywhere goes as a link
    emptyFolder,  // a folder only while it holds nothing
};

// Removes `path` (strictly below `root`) as `kind` allows. Every folder between `root` and
// `path` is walked again, never through a link and only while it is a folder of this user,
// so a link planted anywhere on the way, or inside a tree, is never followed; nothing is
// made. True when nothing of that kind is left at `path`.
bool remove(const QString& root, const QString& path, Removal kind);

}  // namespace private_folder
