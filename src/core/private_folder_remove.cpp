// Taking back what was made inside a private folder, without ever following a link: a path
// is not trusted to lead where it led when the folder was checked, so every level is opened
// again on its own and a link anywhere ends the walk or is removed as a link.
#include "core/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>
#endif

namespace private_folder {

namespace {

#ifndef Q_OS_WIN
// Closes the descriptor it holds when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() { _close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            _close();
            _fd = std::exchange(other._fd, -1);
        }
        return *this;
    }
    int get() const { return _fd; }

private:
    void _close() {
        if (_fd >= 0) ::close(_fd);
    }

    int _fd;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool gone(int result) {
    return result == 0 || errno == ENOENT;
}

// The folder `parts` below the open folder `base`, each level opened without following a link
// and only while it is a folder of this user; -1 when the walk cannot go on.
Descriptor openBelow(Descriptor base, const QStringList& parts) {
    for (const QString& part : parts) {
        Descriptor next(::openat(base.get(), QFile::encodeName(part).constData(), kFolderFlags));
        struct stat info {};
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0 || info.st_uid != ::geteuid())
            return Descriptor(-1);
        base = std::move(next);
    }
    return base;
}

// The names in an open folder, read before any of them is removed.
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!dir) {
        if (copy >= 0) ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// `name` in the open folder `parent` with everything below it. A folder is opened without
// following a link, so one swapped in for it meanwhile is removed as the link it is.
bool removeTreeAt(int parent, const char* name) {
    Descriptor folder(::openat(parent, name, kFolderFlags));
    if (folder.get() < 0) {
        if (errno == ENOENT) return true;
        if (errno != ELOOP && errno != ENOTDIR) return false;
        return gone(::unlinkat(parent, name, 0));
    }
    bool all = true;
    for (const std::string& entry : namesIn(folder.get())) {
        struct stat info {};
        if (::fstatat(folder.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            all = all && errno == ENOENT;
        } else if (S_ISDIR(info.st_mode)) {
            all = removeTreeAt(folder.get(), entry.c_str()) && all;
        } else {
            all = gone(::unlinkat(folder.get(), entry.c_str(), 0)) && all;
        }
    }
    return all && gone(::unlinkat(parent, name, AT_REMOVEDIR));
}

bool removeAt(int parent, const QString& name, Removal kind) {
    const QByteArray native = QFile::encodeName(name);
    switch (kind) {
        case Removal::file:
            return gone(::unlinkat(parent, native.constData(), 0));
        case Removal::emptyFolder:
            return gone(::unlinkat(parent, native.constData(), AT_REMOVEDIR));
        case Removal::tree:
            return removeTreeAt(parent, native.constData());
    }
    return false;
}
#else
// Qt reports a junction apart from symlinks; either is a link here.
bool isLink(const QFileInfo& info) {
    return info.isSymLink() || info.isJunction();
}

// A link goes itself: RemoveDirectory takes away a folder link or junction, DeleteFile a
// file link, neither touches the target.
bool removeLink(const QString& path) {
    return QFile::remove(path) || QDir().rmdir(path) || !isLink(QFileInfo(path));
}

bool removeTreeAt(const QString& path) {
    const QFileInfo info(path);
    if (isLink(info)) return removeLink(path);
    if (!info.exists()) return true;
    if (!info.isDir()) return QFile::remove(path);
    bool all = true;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                           QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) all = removeTreeAt(entry.filePath()) && all;
    return all && QDir().rmdir(path);
}

bool removeAt(const QString& path, Removal kind) {
    const QFileInfo info(path);
    if (isLink(info)) return kind == Removal::emptyFolder ? false : removeLink(path);
    if (!info.exists()) return true;
    switch (kind) {
        case Removal::file:
            return !info.isDir() && QFile::remove(path);
        case Removal::emptyFolder:
            return info.isDir() && QDir().rmdir(path);
        case Removal::tree:
            return removeTreeAt(path);
    }
    return false;
}
#endif

}  // namespace

bool remove(const QString& root, const QString& path, Removal kind) {
    std::optional<QStringList> parts = partsBelow(root, path);
    if (!parts || parts->isEmpty()) return false;
    const QString name = parts->takeLast();
#ifndef Q_OS_WIN
    // The root is the user's own (it may itself be a link to another disk); below it nothing
    // is followed.
    Descriptor base(::open(QFile::encodeName(QDir::cleanPath(root)).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return false;
    const Descriptor parent = openBelow(std::move(base), *parts);
    return parent.get() >= 0 && removeAt(parent.get(), name, kind);
#else
    QString folder = QDir::cleanPath(root);
    for (const QString& part : *parts) {
        folder += u'/' + part;
        const QFileInfo info(folder);
        if (isLink(info) || !info.isDir()) return false;
    }
    return removeAt(folder + u'/' + name, kind);
#endif
}

}  // namespace private_folder
