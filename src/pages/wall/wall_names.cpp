#include "pages/wall/wall_names.h"

#include <QAnyStringView>
#include <QUtf8StringView>

#include "core/snapshot_cache.h"
#include "widgets/shown_text.h"

namespace {

// One character past what a line shows: the cut name still reads as longer than a line, so it
// is shown, elided and compared exactly as the whole one.
constexpr qsizetype kKeptChars = kMaxLineChars + 1;

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

}  // namespace

bool hasLongName(const QList<Server>& servers) {
    for (const Server& server : servers)
        if (server.name.size() > kKeptChars) return true;
    return false;
}

HeldList holdLongNames(QList<Server> servers, const HeldNames& previous) {
    HeldList out;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const QString& name = std::as_const(servers)[i].name;
        if (name.size() <= kKeptChars) continue;
        QByteArray whole;
        for (const QByteArray& held : previous) {
            if (QAnyStringView::equal(name, QUtf8StringView(held))) {
                whole = held;
                break;
            }
        }
        if (whole.isNull()) {
            whole = name.toUtf8();
            whole.squeeze();  // the conversion sets room aside for three bytes a character
            // A name that UTF-8 cannot carry as it is (a lone surrogate) stays whole.
            if (!QAnyStringView::equal(name, QUtf8StringView(whole))) continue;
        }
        out.names.insert(int(i), std::move(whole));
        servers[i].name = name.left(kKeptChars);
    }
    out.servers = std::move(servers);
    return out;
}

bool sameNames(const QList<Server>& a, const HeldNames& aNames, const QList<Server>& b,
               const HeldNames& bNames) {
    if (a.size() != b.size() || aNames.size() != bNames.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name) return false;
    for (auto it = aNames.cbegin(); it != aNames.cend(); ++it) {
        const auto other = bNames.constFind(it.key());
        if (other == bNames.cend() || !sameBytes(*it, *other)) return false;
    }
    return true;
}

Json storedServer(const Server& server, const HeldNames& names, int index) {
    Json stored = SnapshotCache::serverToMap(server);
    const auto whole = names.constFind(index);
    if (whole != names.cend())
        stored["name"] = std::string(whole->constData(), size_t(whole->size()));
    return stored;
}
