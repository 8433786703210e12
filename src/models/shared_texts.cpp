#include "models/shared_texts.h"

#include <algorithm>
#include <string>

#include "models/json_readers.h"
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

namespace {

// Valid UTF-8 as UTF-16, a leading byte-order mark kept as textForm keeps it; gives the end of
// what it wrote.
char16_t* widenUtf8(char16_t* out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p != end) {
        // Most of an id or an address is ASCII: eight bytes at a time up to the first that is not.
        for (quint64 w; end - p >= 8; p += 8, out += 8) {
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            for (int i = 0; i < 8; ++i) out[i] = char16_t(p[i]);
        }
        if (p == end) break;
        const unsigned c = *p;
        if (c < 0x80) {
            *out++ = char16_t(c);
            p += 1;
        } else if (c < 0xE0) {
            *out++ = char16_t((c & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = char16_t((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else {
            const unsigned point =
                ((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)) -
                0x10000;
            *out++ = char16_t(0xD800 | point >> 10);
            *out++ = char16_t(0xDC00 | (point & 0x3FF));
            p += 4;
        }
    }
    return out;
}

}  // namespace

void textsInOneBlock(const JsonView* values, QString* out, size_t count) {
    // The texts are decoded side by side here first, which gives the block's exact size; each
    // takes at most one unit per byte, and a NUL after it, as QString's own texts end.
    constexpr size_t kMost = 16;
    constexpr size_t kKeptScratch = 64 * 1024;
    // A longer text is made on its own: in the block, any of its small neighbours (a server's
    // id, say) would keep it alive, and a page that keeps only the start of a huge name would
    // still hold all of it.
    constexpr size_t kLongestInBlock = 4096;
    Q_ASSERT(count <= kMost);
    thread_local std::u16string scratch;
    std::string_view texts[kMost];
    qsizetype ends[kMost] = {};
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        const JsonView& v = values[i];
        // A parsed document's strings are valid UTF-8 (its parser checked them); an empty one,
        // and a tree's, which may hold anything, are made as textForm makes them.
        if (!v.tree() && v.is_string() && v.text().size() <= kLongestInBlock) texts[i] = v.text();
        bytes += texts[i].size() + 1;
    }
    if (scratch.size() < bytes) scratch.resize(std::max(bytes, scratch.size() * 2));
    char16_t* const first = scratch.data();
    char16_t* at = first;
    int holders = 0;
    for (size_t i = 0; i < count; ++i) {
        if (texts[i].empty()) {
            out[i] = values[i].is_null() ? QString() : textForm(values[i]);
            continue;
        }
        at = widenUtf8(at, texts[i]);
        *at++ = u'\0';
        ends[i] = at - first;
        ++holders;
    }
    if (!holders) return;
    const auto [block, data] = QTypedArrayData<char16_t>::allocate(at - first);
    std::memcpy(data, first, size_t(at - first) * sizeof(char16_t));
    // A record with a huge text keeps none of that room afterwards.
    if (scratch.size() > kKeptScratch) std::u16string().swap(scratch);
    // One reference for each text that holds the block.
    block->ref_.storeRelaxed(holders);
    qsizetype start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!ends[i]) continue;
        out[i] = QString(QString::DataPointer(block, data + start, ends[i] - start - 1));
        start = ends[i];
    }
}
