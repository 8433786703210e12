#pragma once
// The alert event ids the new-alert watcher knows.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <list>

#include "models/alert_records.h"

// Every id of the last poll's answer, kept in full however long the answer is, and beside them
// the ids met otherwise (pushed, or left out of a later answer) in the order they joined, so the
// oldest of those can be forgotten first. A workspace with more events than any fixed bound thus
// never has its listed events taken for new ones again.
class SeenIds {
public:
    // Records an id among the others (until an answer lists it). False when it is known already.
    bool insert(const QString& id);
    bool contains(const QString& id) const { return _answer.contains(id) || _others.contains(id); }
    qsizetype size() const { return _answer.size() + _others.size(); }
    void clear();
    // The ids of `events` (a poll's answer) become the answer kept in full; the ids of the
    // previous answer missing from it join the others as their newest. Empty ids are skipped.
    void keepAnswer(const QList<AlertEvent>& events);
    // Forgets the oldest ids outside the last answer until at most `limit` of them remain.
    void trimTo(qsizetype limit);

private:
    void _addOther(const QString& id);

    QSet<QString> _answer;
    QStringList _answerOrder;  // the ids of _answer in the backend's order
    std::list<QString> _otherOrder;
    QHash<QString, std::list<QString>::iterator> _others;
};
