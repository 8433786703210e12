#pragma once
// A read-only look at one JSON value, where the readers and record factories read answers.
//
// A view looks either into a tree (Json) or into a document parsed straight from an answer's
// bytes (ParsedJson), so the same readers serve both: an answer becomes records without a tree
// being built, and a value the client holds as Json reads the same way. A view into a parsed
// document is valid while that document lives.
#include <QtGlobal>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "models/json.h"

// Bytes past the end of a text that the parser may read: a buffer with this much room left
// after the text is parsed in place instead of being copied first.
inline constexpr qsizetype kJsonReadPadding = 64;

class JsonMembers;

// A member's name with what a lookup compares first, worked out once: the readers' names are
// literals, so the compiler does it for them.
class JsonKey {
public:
    constexpr JsonKey(std::string_view name)  // NOLINT: any name reads as a key
        : name(name), head(headOf(name)), bucket(bucketOf(head, name.size())) {}

    // Every byte of a name of up to eight bytes, the first eight of a longer one: with the size,
    // most names are told apart by this word alone.
    static constexpr quint64 headOf(std::string_view s) {
        const size_t n = s.size();
        if (n >= 8) return word(s, 0, 8);
        if (n >= 4) return word(s, 0, 4) | word(s, n - 4, 4) << 32;
        if (n == 0) return 0;
        return word(s, 0, 1) | word(s, n / 2, 1) << 8 | word(s, n - 1, 1) << 16;
    }
    // The name's place in a table of 64 places.
    static constexpr unsigned bucketOf(quint64 head, size_t size) {
        return unsigned(((head + size) * 0x9E3779B97F4A7C15ull) >> 58);
    }
    std::string_view name;
    quint64 head;
    unsigned bucket;

private:
    // `count` bytes from `at`, the first as the lowest.
    static constexpr quint64 word(std::string_view s, size_t at, size_t count) {
        static_assert(std::endian::native == std::endian::little);
        if (!std::is_constant_evaluated()) {
            if (count == 8) {
                quint64 w;
                std::memcpy(&w, s.data() + at, 8);
                return w;
            }
            if (count == 4) {
                quint32 w;
                std::memcpy(&w, s.data() + at, 4);
                return w;
            }
        }
        quint64 w = 0;
        for (size_t i = 0; i < count; ++i)
            w |= quint64(static_cast<unsigned char>(s[at + i])) << (8 * i);
        return w;
    }
};

class JsonView {
public:
    // Null.
    JsonView() = default;
    // A value of a tree, which must outlive the view.
    JsonView(const Json& value) : _tree(&value) {}  // NOLINT: any Json reads as a view

    // The kind as a tree holding the same value would have it: a whole number at or above
    // zero is number_unsigned, below zero number_integer, as the tree's own parser gives them.
    Json::value_t type() const { return _tree ? _tree->type() : _kind(); }
    bool is_null() const { return type() == Json::value_t::null; }
    bool is_object() const { return type() == Json::value_t::object; }
    bool is_array() const { return type() == Json::value_t::array; }
    bool is_string() const { return type() == Json::value_t::string; }
    bool is_boolean() const { return type() == Json::value_t::boolean; }
    bool is_number() const;

    // The scalar itself; only for a value of that kind (a number reads as any number kind).
    bool boolean() const;
    qint64 integer() const;
    quint64 unsignedInteger() const;
    double real() const;
    std::string_view text() const;

    // Elements of an array; members of an object, a repeated key counted once.
    size_t size() const;
    // The member `key` of an object (of a repeated key the last, as a tree keeps it); null
    // when the object lacks it or this is no object.
    JsonView member(std::string_view key) const { return member(JsonKey(key)); }
    inline JsonView member(const JsonKey& key) const;
    // The member `inner` of the member `outer`; null when `outer` holds no object.
    inline JsonView member(const JsonKey& outer, const JsonKey& inner) const;
    // Calls `visit(key, value)` for each member of an object in arrival order, a repeated key
    // once at its first place with its last value.
    template <class Visit>
    void forEachMember(Visit&& visit) const;

    // The elements of an array, in order; nothing for any other kind.
    class Iterator;
    Iterator begin() const;
    Iterator end() const;

    // The same value as a tree, exactly as the tree's own parser would have built it.
    Json toJson() const;
    // Appends the value as compact JSON text that parses back to the same value: a repeated
    // key written once, a real always with its point or exponent, every real bit for bit.
    void writeCompact(std::string& out) const;
    // The tree this view looks into, if any: a caller that owns it may take its parts.
    const Json* tree() const { return _tree; }

private:
    friend class ParsedJson;
    friend class JsonViewAccess;
    friend class JsonMembers;
    // A parsed document's element, kept as its bytes so that the parser's header stays out of
    // every file that reads a record.
    struct Element {
        alignas(8) unsigned char bytes[16];
    };
    using MemberVisitor = void (*)(void* context, std::string_view key, JsonView value);
    void _visitMembers(void* context, MemberVisitor visitor) const;
    // member() of a view without a table of its members.
    JsonView _walkFor(const JsonKey& key) const;

    // Whether the view looks into a parsed document, and the kind of its element, found once
    // (the readers ask it of every value they read). One word, always written whole, and the
    // element first: a view is made and copied on every lookup, and a copy reads back at once
    // what was just written, which is slow when it reads parts of several writes as one.
    static constexpr quint64 _lookOf(Json::value_t kind) { return 1 | quint64(kind) << 8; }
    bool _parsed() const { return _look & 1; }
    Json::value_t _kind() const { return Json::value_t(_look >> 8); }

    Element _element{};
    const Json* _tree = nullptr;
    // The object's members found beforehand, when the view came from JsonMembers.
    const JsonMembers* _members = nullptr;
    quint64 _look = 0;
};

class JsonView::Iterator {
public:
    JsonView operator*() const;
    Iterator& operator++();
    bool operator!=(const Iterator& other) const { return !(*this == other); }
    bool operator==(const Iterator& other) const;

private:
    friend class JsonView;
    friend class JsonViewAccess;
    const Json* _tree = nullptr;  // the array, when the view looks into a tree
    size_t _index = 0;
    bool _parsed = false;
    Element _at{};  // the element's place, when it looks into a parsed document
};

template <class Visit>
void JsonView::forEachMember(Visit&& visit) const {
    _visitMembers(&visit, [](void* context, std::string_view key, JsonView value) {
        (*static_cast<std::remove_reference_t<Visit>*>(context))(key, value);
    });
}

// The members of one parsed object, found once. A record reads a dozen members of its object,
// and each lookup would otherwise walk all of them again (a repeated key's last value counts,
// so no walk can stop early). view() reads members from this table; it is valid while the
// table and the document live. A tree, or an object too big for the table, reads as before.
class JsonMembers {
public:
    explicit JsonMembers(JsonView object);
    JsonMembers(const JsonMembers&) = delete;
    JsonMembers& operator=(const JsonMembers&) = delete;

    JsonView view() const;

private:
    friend class JsonView;
    struct Slot;
    // The slot of `key` among the members of the slot `parent` (zero: the object's own,
    // otherwise a slot's index plus one); none when absent.
    inline const Slot* _slot(const JsonKey& key, size_t parent) const;
    inline JsonView _find(const JsonKey& key) const;
    JsonView _findIn(const JsonKey& outer, const JsonKey& inner) const;
    // Puts the members of an object slot in the table too, each key once as the object's are.
    void _add(JsonView::Element object, size_t parent) const;
    static size_t _bucket(unsigned keyBucket, size_t parent) {
        return (keyBucket + parent * 13) % kBuckets;
    }

    static constexpr size_t kCapacity = 32;
    // Open addressing by JsonKey::bucketOf; at most half full, so a probe ends soon.
    static constexpr size_t kBuckets = 64;
    static_assert(kBuckets >= 2 * kCapacity);
    // Left unset until filled: only the first _count are looked at.
    struct Slot {
        quint64 head;
        const char* key;
        quint32 size;
        quint8 parent;
        // For an object: whether its own members are in the table yet (a nested key is
        // looked for), or do not fit.
        enum class Inner : quint8 { Unread, Added, Walked } inner;
        Json::value_t kind;
        JsonView::Element value;
        inline bool holds(quint64 otherHead, const char* otherKey, size_t otherSize,
                          size_t otherParent) const;
    };
    JsonView _object;
    bool _indexed = false;
    // Nested members are added while the table is read.
    mutable size_t _count = 0;
    // Each place holds a slot's index plus one, or zero when free.
    mutable quint8 _buckets[kBuckets] = {};
    mutable Slot _slots[kCapacity];
};

// A record's dozen lookups run here, in the reader's own code.
JsonView JsonView::member(const JsonKey& key) const {
    return _members ? _members->_find(key) : _walkFor(key);
}

JsonView JsonView::member(const JsonKey& outer, const JsonKey& inner) const {
    if (_members) return _members->_findIn(outer, inner);
    const JsonView o = member(outer);
    return o.is_object() ? o.member(inner) : JsonView();
}

bool JsonMembers::Slot::holds(quint64 otherHead, const char* otherKey, size_t otherSize,
                              size_t otherParent) const {
    // The head holds all of a short key, and the last eight bytes the rest of one up to twice
    // as long.
    if (head != otherHead || size != otherSize || parent != otherParent) return false;
    if (size <= sizeof head) return true;
    if (size <= 2 * sizeof head) {
        quint64 tail, otherTail;
        std::memcpy(&tail, key + size - sizeof tail, sizeof tail);
        std::memcpy(&otherTail, otherKey + size - sizeof otherTail, sizeof otherTail);
        return tail == otherTail;
    }
    return std::memcmp(key + sizeof head, otherKey + sizeof head, size - sizeof head) == 0;
}

const JsonMembers::Slot* JsonMembers::_slot(const JsonKey& key, size_t parent) const {
    for (size_t at = _bucket(key.bucket, parent); _buckets[at]; at = (at + 1) % kBuckets) {
        const Slot& slot = _slots[_buckets[at] - 1];
        if (slot.holds(key.head, key.name.data(), key.name.size(), parent)) return &slot;
    }
    return nullptr;
}

JsonView JsonMembers::_find(const JsonKey& key) const {
    const Slot* const slot = _slot(key, 0);
    if (!slot) return {};
    JsonView v;
    v._element = slot->value;
    v._look = JsonView::_lookOf(slot->kind);
    return v;
}

// One JSON document read from text, with the verdict and the values of tryParseJson: the
// same documents are refused, and each value reads the same through its views. Parsed with
// simdjson; a document whose numbers that parser cannot hold (wholes beyond 64 bits) is read
// by the tree parser instead, which turns them into reals.
class ParsedJson {
public:
    ParsedJson();
    ~ParsedJson();
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    // Reads [begin, end); false when it is no JSON document. `padded` says that
    // kJsonReadPadding readable bytes follow `end`, which spares a copy.
    bool parse(const char* begin, const char* end, bool padded = false);
    // A QByteArray is read in place when its capacity leaves the padding.
    bool parse(const QByteArray& bytes);
    // The document's root; null before a successful parse.
    JsonView root() const;
    // Makes `value` the root instead, for an answer whose value is no parsed text.
    JsonView hold(Json value);

    // The room this thread's parser keeps for its next document, in bytes of text.
    static size_t threadRoom();
    // Gives that room back when it is more than `kept` bytes and no document holds it: a pool
    // thread that read one big answer should not keep tens of megabytes for it until the pool
    // retires the thread.
    static void giveBackThreadRoom(size_t kept);

private:
    struct State;
    std::unique_ptr<State> _state;
};
