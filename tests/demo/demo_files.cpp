// The demo's remote files and systemd units: a small file tree per server that the file
// manager can browse and change, and a set of units whose state the actions change.
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <memory>

#include "demo_data.h"
#include "pages/server/files/files_paths.h"

namespace demo {
namespace {

// A folder leaves content empty. The time is in seconds since the epoch, not milliseconds, and the
// permissions are the nine letters without a leading type letter.
struct Node {
    bool dir = false;
    QByteArray content;
    qint64 modTime = 0;
    QString permissions;
};

// One server's tree: every path maps to its node; a folder's entries are the paths whose
// parent it is.
struct Tree {
    // Must be the exact key of the top folder, "/" or "C:\", because list and delete compare keys
    // with it to treat that entry differently.
    QString root;
    QMap<QString, Node> nodes;

    // The age is in seconds, one day by default. Parents are not created along the way, so a
    // caller adds each level itself.
    void addDir(const QString& path, qint64 ago = 86400) {
        nodes.insert(path, {true, {}, QDateTime::currentSecsSinceEpoch() - ago, "rwxr-xr-x"});
    }
    // Inserting replaces a node that already has this path as a whole, permissions and time
    // included, so this serves for both creating and overwriting.
    void addFile(const QString& path, const QByteArray& content, qint64 ago = 3600,
                 const QString& perms = "rw-r--r--") {
        nodes.insert(path, {false, content, QDateTime::currentSecsSinceEpoch() - ago, perms});
    }
    // Scans the whole map and keeps direct children only, so deeper descendants stay out. Entries
    // come in the map's key order, with folders and files mixed.
    Json list(const QString& folder) const {
        Json out = Json::array();
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            // The root is skipped by name so that it cannot turn up as an entry of its own
            // listing.
            if (it.key() == root || files_paths::parentOf(it.key()) != folder) continue;
            // Takes what follows the last separator: in "/etc/nginx" that is at index 4, so the
            // name starts at 5 and is "nginx". The separator is taken from the path itself, which
            // lets one function serve both kinds of tree.
            const QString name =
                it.key().mid(it.key().lastIndexOf(files_paths::separatorOf(it.key())) + 1);
            out.push_back({{"name", name.toStdString()},
                           {"size", it->dir ? 4096 : it->content.size()},
                           {"is_dir", it->dir},
                           {"mod_time", it->modTime},
                           {"permissions", it->permissions.toStdString()}});
        }
        return out;
    }
    // The separator is added before the prefix test, so removing "/var/www" leaves a sibling such
    // as "/var/www2" alone.
    void removeTree(const QString& path) {
        const QString sep(files_paths::separatorOf(path));
        // keys() returns a separate list, so removing nodes does not disturb the loop.
        for (const QString& key : nodes.keys())
            if (key == path || key.startsWith(path + sep)) nodes.remove(key);
    }
};

// Every folder is listed explicitly, since a file whose parent has no node would exist but could
// not be reached by browsing.
Tree unixTree(const DemoServer& s) {
    Tree t{"/", {}};
    t.addDir("/");
    for (const char* d : {"/etc", "/etc/nginx", "/etc/systemd", "/home", "/home/deploy", "/var",
                          "/var/log", "/var/www", "/opt", "/tmp"})
        t.addDir(QString::fromLatin1(d));
    t.addFile("/etc/hostname", QByteArray(s.name) + "\n");
    t.addFile("/etc/hosts", "127.0.0.1 localhost\n" + QByteArray(s.ip) + " " + s.host + "\n");
    t.addFile(
        "/etc/nginx/nginx.conf",
        "user www-data;\nworker_processes auto;\n\nevents {\n    worker_connections 1024;\n}\n\n"
        "http {\n    include mime.types;\n    sendfile on;\n    server {\n        listen 80;\n"
        "        root /var/www/html;\n    }\n}\n");
    t.addFile("/home/deploy/README.md", "# 部署说明\n\n1. 拉取代码\n2. 重启服务\n", 7200);
    // The repeated byte is one that looksBinary recognises at the start, so the 48 KiB file is
    // reported as binary although it holds no NUL.
    t.addFile("/home/deploy/release.tar.gz", QByteArray(48 * 1024, '\x1f'), 90000);
    t.addFile("/var/log/syslog",
              "Mar  8 09:05:07 web-01 systemd[1]: Started nginx.service.\n"
              "Mar  8 09:06:11 web-01 sshd[812]: Accepted publickey for deploy\n",
              60);
    t.addFile("/var/www/index.html", "<!doctype html>\n<title>ok</title>\n");
    // The only file of this tree with CRLF line ends and owner-only permissions; reading hands the
    // line ends on unchanged.
    t.addFile("/opt/app.env", "PORT=8080\r\nMODE=production\r\n", 600, "rw-------");
    return t;
}

Tree windowsTree() {
    Tree t{"C:\\", {}};
    t.addDir("C:\\");
    for (const char* d : {"C:\\Windows", "C:\\Windows\\System32", "C:\\Users",
                          "C:\\Users\\Administrator", "C:\\inetpub", "C:\\inetpub\\wwwroot"})
        t.addDir(QString::fromLatin1(d));
    t.addFile("C:\\Windows\\win.ini", "; for 16-bit app support\r\n[fonts]\r\n[extensions]\r\n");
    t.addFile("C:\\Users\\Administrator\\notes.txt", "备份计划：每晚 02:00\r\n");
    t.addFile("C:\\inetpub\\wwwroot\\iisstart.htm", "<html><body>IIS</body></html>\r\n");
    // Consists of NUL bytes, so it takes the other branch of looksBinary than the archive in the
    // Unix tree.
    t.addFile("C:\\pagefile.sys", QByteArray(64 * 1024, '\0'), 100, "rw-------");
    return t;
}

// A NUL anywhere, or a first byte of 0x1f as in gzip data, counts as binary. Empty content is
// text, so a new empty file can be opened for editing.
bool looksBinary(const QByteArray& bytes) {
    return bytes.contains('\0') || bytes.startsWith('\x1f');
}

// Used by list, read, download and upload; the other changing routes carry the path in their JSON
// body and go through bodyPath.
QString pathOf(const StubRequest& r) {
    return r.queryValue(QStringLiteral("path"));
}

// A missing key gives a null string, while a value that is not a string makes get throw. Rename
// calls this a second time with "newName".
QString bodyPath(const StubRequest& r, const char* key = "path") {
    const Json body = r.json();
    return body.contains(key) ? QString::fromStdString(body[key].get<std::string>()) : QString();
}

StubReply notFound() {
    return StubReply::json({{"message", "文件或目录不存在"}}, 404);
}

// The file name of a multipart upload's part.
QString uploadedName(const QByteArray& body) {
    // The 10 used below is the length of the searched text including its opening quote. For
    // filename="a.txt" found at 0 the closing quote is at 15, so 15 - 0 - 10 = 5 characters are
    // taken.
    const qsizetype at = body.indexOf("filename=\"");
    if (at < 0) return QStringLiteral("upload.bin");
    const qsizetype end = body.indexOf('"', at + 10);
    return QString::fromUtf8(body.mid(at + 10, end - at - 10));
}

// Expects a single part: the data starts after the first blank line, which ends the part's
// headers, and stops at the last line break followed by two dashes, which opens the closing
// boundary. Searching for the end from the back keeps such a sequence inside the file intact.
QByteArray uploadedBytes(const QByteArray& body) {
    const qsizetype start = body.indexOf("\r\n\r\n");
    const qsizetype end = body.lastIndexOf("\r\n--");
    if (start < 0 || end < start) return {};
    // The 4 skips the blank line's own bytes: with start at 80 and end at 95, the 11 bytes from 84
    // are returned.
    return body.mid(start + 4, end - start - 4);
}

void addFileRoutes(StubBackend& backend, const DemoWorkspace& ws, const DemoServer& s) {
    // The tree follows the OS text, so of the sample servers only lab-01 gets drive-letter paths.
    const bool windows =
        QString::fromUtf8(s.os).contains(QLatin1String("Windows"), Qt::CaseInsensitive);
    // All handlers of this server hold the same tree, so a change made by one shows in the next
    // listing. It lives in memory only and is built anew at each start.
    auto tree = std::make_shared<Tree>(windows ? windowsTree() : unixTree(s));
    const QString base = serverPath(ws, s) + QStringLiteral("/files");
    onAuthorised(backend, "GET", base + "/list", [tree](const StubRequest& r) {
        const QString path = pathOf(r);
        // contains has to come first: operator[] on this map inserts an empty node for an unknown
        // key, so a mere request would add a file. Paths must match a key exactly, so "/etc/" with
        // a trailing slash is not found.
        if (!tree->nodes.contains(path) || !tree->nodes[path].dir) return notFound();
        if (path.startsWith(QLatin1String("/root")))
            return StubReply::json({{"message", "权限不足"}}, 403);
        return StubReply::json(tree->list(path));
    });
    onAuthorised(backend, "GET", base + "/read", [tree](const StubRequest& r) {
        const QString path = pathOf(r);
        if (!tree->nodes.contains(path) || tree->nodes[path].dir) return notFound();
        const Node& n = tree->nodes[path];
        const bool binary = looksBinary(n.content);
        // Binary content is withheld but its true size is still reported: the archive answers with
        // empty content, size 49152 and is_binary true.
        return StubReply::json({{"content", binary ? "" : n.content.toStdString()},
                                {"size", n.content.size()},
                                {"is_binary", binary}});
    });
    onAuthorised(backend, "POST", base + "/write", [tree](const StubRequest& r) {
        const QString path = bodyPath(r);
        // Only the parent has to exist, since the path itself may be new.
        if (!tree->nodes.contains(files_paths::parentOf(path))) return notFound();
        const Json body = r.json();
        tree->addFile(path, QByteArray::fromStdString(body["content"].get<std::string>()), 0);
        return StubReply::json({{"ok", true}});
    });
    onAuthorised(backend, "POST", base + "/mkdir", [tree](const StubRequest& r) {
        const QString path = bodyPath(r);
        // Without this check the insert would replace the existing node, turning a file of that
        // name into an empty folder.
        if (tree->nodes.contains(path))
            return StubReply::json({{"message", "已存在同名项目"}}, 409);
        tree->addDir(path, 0);
        return StubReply::json({{"ok", true}});
    });
    onAuthorised(backend, "POST", base + "/rename", [tree](const StubRequest& r) {
        const QString path = bodyPath(r);
        const QString newName = bodyPath(r, "newName");
        if (!tree->nodes.contains(path)) return notFound();
        // The new name is joined to the old parent, so the item keeps its folder.
        const QString target = files_paths::joinPath(files_paths::parentOf(path), newName);
        // Renaming an item to its present name also ends here, because the target is then the item
        // itself.
        if (tree->nodes.contains(target))
            return StubReply::json({{"message", "已存在同名项目"}}, 409);
        const QString sep(files_paths::separatorOf(path));
        // Moved nodes are gathered apart, since inserting into the map being walked could bring
        // the new keys into the same loop. Renaming "/var/www" to "site" cuts the first 8
        // characters of "/var/www/index.html" and gives "/var/site/index.html".
        QMap<QString, Node> moved;
        for (auto it = tree->nodes.begin(); it != tree->nodes.end(); ++it) {
            if (it.key() == path)
                moved.insert(target, *it);
            else if (it.key().startsWith(path + sep))
                moved.insert(target + it.key().mid(path.size()), *it);
        }
        tree->removeTree(path);
        for (auto it = moved.begin(); it != moved.end(); ++it) tree->nodes.insert(it.key(), *it);
        return StubReply::json({{"ok", true}});
    });
    onAuthorised(backend, "DELETE", base + "/delete", [tree](const StubRequest& r) {
        const QString path = bodyPath(r);
        // The root gets the same 404 as an unknown path, so the tree cannot lose its top folder.
        if (!tree->nodes.contains(path) || path == tree->root) return notFound();
        tree->removeTree(path);
        return StubReply::json({{"ok", true}});
    });
    onAuthorised(backend, "POST", base + "/upload", [tree](const StubRequest& r) {
        const QString folder = pathOf(r);
        if (!tree->nodes.contains(folder)) return notFound();
        // The folder comes from the query and the name from the multipart header. A file of the
        // same name is overwritten without a conflict answer, unlike in mkdir and rename.
        tree->addFile(files_paths::joinPath(folder, uploadedName(r.body)), uploadedBytes(r.body),
                      0);
        return StubReply::json({{"ok", true}});
    });
    onAuthorised(backend, "GET", base + "/download", [tree](const StubRequest& r) {
        const QString path = pathOf(r);
        if (!tree->nodes.contains(path) || tree->nodes[path].dir) return notFound();
        // Sends the stored bytes as they are, so binary files that read leaves empty can be
        // fetched here.
        return StubReply::text(tree->nodes[path].content, 200, "application/octet-stream");
    });
}

// The two states are the pair systemd reports, such as "active" with "running" or "inactive" with
// "dead", so a change has to set both.
struct Unit {
    QString name;
    QString active;
    QString sub;
    QString description;
};

QString statusText(const Unit& u) {
    const QString since =
        QDateTime::currentDateTime().addSecs(-5400).toString("yyyy-MM-dd HH:mm:ss");
    // The names are filled in by one arg call with several strings, which replaces them in a
    // single pass: a percent sign in a description is not taken for a placeholder. The start time
    // is 90 minutes before the request, in local time.
    return QStringLiteral(
               "● %1 - %2\n     Loaded: loaded (/lib/systemd/system/%1; enabled)\n"
               "     Active: %3 (%4) since %5\n   Main PID: 812\n      Tasks: 3\n"
               "     Memory: 12.4M\n        CPU: 1.204s")
        .arg(u.name, u.description, u.active, u.sub, since);
}

void addUnitRoutes(StubBackend& backend, const DemoWorkspace& ws, const DemoServer& s) {
    // Each server gets its own copy of the same ten units, Windows servers included, so stopping
    // one on a server leaves the others' unchanged.
    auto units = std::make_shared<QList<Unit>>(QList<Unit>{
        {"nginx.service", "active", "running", "A high performance web server and a reverse proxy"},
        {"ssh.service", "active", "running", "OpenBSD Secure Shell server"},
        {"cron.service", "active", "running", "Regular background program processing daemon"},
        {"docker.service", "active", "running", "Docker Application Container Engine"},
        {"corvane-agent.service", "active", "running", "Corvane monitoring agent"},
        {"postgresql.service", "inactive", "dead", "PostgreSQL RDBMS"},
        {"backup.service", "failed", "failed", "Nightly backup to object storage"},
        {"certbot.service", "activating", "start", "Certbot renewal"},
        {"systemd-journald.service", "active", "running", "Journal Service"},
        {"ufw.service", "active", "exited", "Uncomplicated firewall"}});
    const QString base = serverPath(ws, s) + QStringLiteral("/tools");
    onAuthorised(backend, "GET", base + "/services", [units](const StubRequest&) {
        Json out = Json::array();
        for (const Unit& u : *units)
            out.push_back({{"name", u.name.toStdString()},
                           {"activeState", u.active.toStdString()},
                           {"subState", u.sub.toStdString()},
                           {"description", u.description.toStdString()},
                           {"loadState", "loaded"}});
        return StubReply::json(out);
    });
    for (qsizetype i = 0; i < units->size(); ++i) {
        const QString name = (*units)[i].name;
        // Capturing the index lets the handler read the unit's present state. This holds because
        // the actions change units in place and never add, remove or reorder them.
        onAuthorised(backend, "GET", base + "/services/" + name, [units, i](const StubRequest&) {
            return StubReply::json({{"output", statusText((*units)[i]).toStdString()}});
        });
    }
    onAuthorised(backend, "POST", base + "/services", [units](const StubRequest& r) {
        const Json body = r.json();
        const QString name = QString::fromStdString(body.value("name", ""));
        const QString action = QString::fromStdString(body.value("action", ""));
        for (Unit& u : *units) {
            if (u.name != name) continue;
            if (action == "stop") {
                u.active = "inactive";
                u.sub = "dead";
            } else {
                // Anything but "stop" leads here, so start, restart and a missing action all end
                // in the running state, also for a unit that had failed.
                u.active = "active";
                u.sub = "running";
            }
            return StubReply::json({{"service", name.toStdString()},
                                    {"action", action.toStdString()},
                                    {"status", "ok"},
                                    {"output", ""}})
                .after(400);
        }
        return StubReply::json({{"message", "Unit " + name.toStdString() + " not found."}}, 404);
    });
    onAuthorised(backend, "GET", base + "/logs", [s](const StubRequest& r) {
        const std::string unit = r.queryValue("unit").toStdString();
        Json out = Json::array();
        // Counts down so the oldest entry comes first, from 12 * 317 = 3804 seconds ago to 317.
        // Entries 12, 8 and 4 report a reload; the others carry batch numbers rising from 89 to
        // 99. The unit asked for is echoed without looking it up.
        for (int i = 12; i > 0; --i) {
            out.push_back(
                {{"timestamp", QDateTime::currentDateTime()
                                   .addSecs(-i * 317)
                                   .toString("yyyy-MM-dd HH:mm:ss")
                                   .toStdString()},
                 {"hostname", s.name},
                 {"unit", unit},
                 {"message", i % 4 == 0 ? "Reloading configuration."
                                        : "Processed request batch " + std::to_string(100 - i)}});
        }
        return StubReply::json(out);
    });
}

void addRoutes(StubBackend& backend) {
    for (const DemoWorkspace& ws : workspaces()) {
        for (const DemoServer& s : ws.servers) {
            addFileRoutes(backend, ws, s);
            addUnitRoutes(backend, ws, s);
        }
    }
}

const DemoRoutes routes(addRoutes);

}  // namespace
}  // namespace demo
