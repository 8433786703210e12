#pragma once
#include <QByteArray>
#include <QString>

// A downloaded file: the name to save under and the body exactly as received.
struct RemoteFile {
    QString name;
    QByteArray bytes;
};
