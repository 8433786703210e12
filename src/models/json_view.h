#pragma once
// A read-only look at one JSON value, where the readers and record factories read answers.
//
// A view looks either into a tree (Json) or into a document parsed straight from an answer's
// bytes (ParsedJson), so the same readers serve both: an answer becomes records without a tree
// being built, and a value the client holds as Json reads the same way. A view into a parsed
// document is valid while that document lives.
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "models/json.h"

// Bytes past the end of a text that the parser may read: a buffer with this much room left
// after the text is parsed in place instead of being copied first.
inline constexpr qsizetype kJsonReadPadding = 64;

class JsonMembers;

class JsonView {
public:
    // Null.
    JsonView() = default;
    // A value of a tree, which must outlive the view.
    JsonView(const Json& value) : _tree(&value) {}  // NOLINT: any Json reads as a view

    // The kind as a tree holding the same value would have it: a whole number at or above
    // zero is number_unsigned, below zero number_integer, as the tree's own parser gives them.
    Json::value_t type() const { return _tree ? _tree->type() : _kind; }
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
    JsonView member(std::string_view key) const;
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

    const Json* _tree = nullptr;
    // The object's members found beforehand, when the view came from JsonMembers.
    const JsonMembers* _members = nullptr;
    bool _parsed = false;
    // The kind of a parsed element, found once: the readers ask it of every value they read.
    Json::value_t _kind = Json::value_t::null;
    Element _element{};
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
    JsonView _find(std::string_view key) const;

    static constexpr size_t kCapacity = 32;
    // A key's first eight bytes as one word, so that most keys are told apart without
    // comparing their text.
    struct Slot {
        quint64 head;
        std::string_view key;
        Json::value_t kind;
        JsonView::Element value;
    };
    JsonView _object;
    bool _indexed = false;
    size_t _count = 0;
    Slot _slots[kCapacity];
};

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

private:
    struct State;
    std::unique_ptr<State> _state;
};
