#pragma once
// Texts that many records of one answer hold alike (a status, a region's name), made once and
// shared by every record that holds them; and the texts of one record, made in one block.
//
// A list of tens of thousands of servers would otherwise hold as many copies of "online",
// each its own allocation to make and free. While a SharedTexts lives on a thread, the texts
// read through it are kept in a small table and handed out again as copies of one QString;
// copies share their characters, and any thread may hold them. Without one, every text is
// made afresh.
#include <QString>
#include <cstddef>
#include <cstring>
#include <string_view>

class JsonView;

// The text forms of `count` values as textForm gives them, a null value a null text, written to
// `out`. The texts of strings read from a parsed document share one allocation, each a QString
// of its own: a record's handful of ids, names and addresses cost one block to make and one to
// free instead of one each. The block lasts as long as any of its texts; a text changed in
// place is copied out first, as any shared QString is. A text of more than 4 KB is made on its
// own, so that no small neighbour keeps it. At most 16 values.
void textsInOneBlock(const JsonView* values, QString* out, size_t count);

class SharedTexts {
public:
    // Takes over the thread's reading unless a SharedTexts is active there already.
    SharedTexts();
    ~SharedTexts();
    SharedTexts(const SharedTexts&) = delete;
    SharedTexts& operator=(const SharedTexts&) = delete;

    // The text of `utf8`, made by `make` unless the thread's active table holds it already.
    template <class Make>
    static QString text(std::string_view utf8, Make&& make) {
        SharedTexts* const active = _active();
        if (!active || utf8.size() > kLongest) return make();
        Entry& entry = active->_entry(utf8);
        if (entry.size != utf8.size() || std::string_view(entry.bytes, entry.size) != utf8) {
            entry.text = make();
            entry.size = quint8(utf8.size());
            std::memcpy(entry.bytes, utf8.data(), utf8.size());
        }
        return entry.text;
    }

private:
    // Longer texts are seldom alike.
    static constexpr size_t kLongest = 47;
    static constexpr size_t kEntries = 32;
    static constexpr quint8 kUnused = 0xFF;
    struct Entry {
        quint8 size = kUnused;
        char bytes[kLongest];
        QString text;
    };
    static SharedTexts*& _activeSlot();
    static SharedTexts* _active() { return _activeSlot(); }
    Entry& _entry(std::string_view utf8);

    bool _owner = false;
    Entry _entries[kEntries];
};
