/*
 * Keeps two disjoint groups of ids, the last answer and the others, so size() counts an id once;
 * an id changes group only in keepAnswer().
 */
#include "services/seen_alert_ids.h"

#include <algorithm>
#include <utility>

bool SeenIds::insert(const QString& id) {
    if (contains(id)) return false;
    _addOther(id);
    return true;
}

void SeenIds::_addOther(const QString& id) {
    // The hash holds each id's list iterator, which stays valid while other nodes come and go. The
    // id must not be in _others yet.
    _others.insert(id, _otherOrder.insert(_otherOrder.end(), id));
}

void SeenIds::clear() {
    _answer.clear();
    _answerOrder.clear();
    _others.clear();
    _otherOrder.clear();
}

void SeenIds::keepAnswer(const QList<AlertEvent>& events) {
    QSet<QString> answer;
    answer.reserve(events.size());
    QStringList order;
    order.reserve(events.size());
    for (const AlertEvent& event : events) {
        const QString& id = event.id;
        if (id.isEmpty() || answer.contains(id)) continue;
        answer.insert(id);
        order.append(id);
        const auto other = _others.constFind(id);
        if (other != _others.cend()) {
            // The list node goes first, since erasing the hash entry invalidates the iterator
            // leading to it.
            _otherOrder.erase(other.value());
            _others.erase(other);
        }
    }
    // Must run before the moves below, while _answerOrder still holds the previous answer.
    for (const QString& id : std::as_const(_answerOrder))
        if (!answer.contains(id)) _addOther(id);
    _answer = std::move(answer);
    _answerOrder = std::move(order);
}

void SeenIds::trimTo(qsizetype limit) {
    while (_others.size() > std::max<qsizetype>(limit, 0)) {
        _others.remove(_otherOrder.front());
        _otherOrder.pop_front();
    }
}
