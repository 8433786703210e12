#pragma once
// Ids and a remote path for the tool service tests, chosen so that a client that fails to
// encode them sends a request the backend sees differently.
#include <QByteArray>
#include <QString>

// Ids that must each stay one path segment: a "/", a blank and a "+".
inline const QString WS = QStringLiteral("w/1");
inline const QString SID = QStringLiteral("s 2");
inline const QString ID = QStringLiteral("id+3");
// Their encoded forms, as the backend sees them in the raw path.
inline const QString W = QStringLiteral("/workspaces/w%2F1");
inline const QString S = QStringLiteral("/workspaces/w%2F1/servers/s%202");
inline const QString I = QStringLiteral("id%2B3");

// A remote path that must reach the backend intact as a query value.
inline const QString ODD_PATH = QStringLiteral("/srv/my dir/a+b&c=d.txt");
inline const QByteArray ODD_PATH_QUERY = "path=%2Fsrv%2Fmy+dir%2Fa%2Bb%26c%3Dd.txt";
