#include "models/shared_texts.h"

#include "models/json_view.h"

SharedTexts*& SharedTexts::_activeSlot() {
    thread_local SharedTexts* active = nullptr;
    return active;
}

SharedTexts::SharedTexts() {
    if (_activeSlot()) return;
    _activeSlot() = this;
    _owner = true;
}

SharedTexts::~SharedTexts() {
    if (_owner) _activeSlot() = nullptr;
}

SharedTexts::Entry& SharedTexts::_entry(std::string_view utf8) {
    // One place per text: a text that lands on another's place takes it over.
    const quint64 head = JsonKey::headOf(utf8);
    return _entries[JsonKey::bucketOf(head, utf8.size()) % kEntries];
}
