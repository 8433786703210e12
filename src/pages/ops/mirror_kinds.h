#pragma once
// The kinds of a mirror source in their order, each with its label: what the mirror dialog
// offers and how the mirror tab names a source's kind.
#include <QList>
#include <QString>
#include <utility>

const QList<std::pair<QString, QString>>& mirrorKinds();
