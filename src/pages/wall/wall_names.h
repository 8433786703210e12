#pragma once
// Server names longer than a card can show. A card shows at most one line of a name (see
// widgets/shown_text.h), so the wall keeps only that much of a longer one as text and holds the
// whole name beside it as the UTF-8 the backend sent: half of what the text takes, and a name
// of tens of millions of characters is held once, not twice. The snapshots and the detail page
// get the whole name back.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "models/json.h"
#include "models/workspace_records.h"

// The whole names of the servers of a list whose names it holds cut, by index into the list.
using HeldNames = QHash<int, QByteArray>;

struct HeldList {
    QList<Server> servers;
    HeldNames names;
};

// Whether any name of `servers` is longer than a card can show.
bool hasLongName(const QList<Server>& servers);

// `servers` with each name longer than a card can show cut to the part that shows (it reads and
// compares on a card as the whole does), and the whole names beside. A name that `previous`
// already holds is shared with it rather than held again. Runs off the window's thread.
HeldList holdLongNames(QList<Server> servers, const HeldNames& previous);

// Whether two held lists name their servers alike.
bool sameNames(const QList<Server>& a, const HeldNames& aNames, const QList<Server>& b,
               const HeldNames& bNames);

// The server as stored (SnapshotCache::serverToMap), with its whole name.
Json storedServer(const Server& server, const HeldNames& names, int index);
