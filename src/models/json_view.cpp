#include "models/json_view.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <simdjson.h>

namespace dom = simdjson::dom;

static_assert(kJsonReadPadding >= simdjson::SIMDJSON_PADDING);

// Moves the parser's elements and array positions in and out of the views' opaque storage.
class JsonViewAccess {
public:
    template <class T>
    static T load(const JsonView::Element& storage) {
        static_assert(sizeof(T) <= sizeof storage.bytes && std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(static_cast<void*>(&value), storage.bytes, sizeof(T));
        return value;
    }
    template <class T>
    static void store(JsonView::Element& storage, const T& value) {
        static_assert(sizeof(T) <= sizeof storage.bytes && std::is_trivially_copyable_v<T>);
        std::memcpy(storage.bytes, static_cast<const void*>(&value), sizeof(T));
    }

    static dom::element element(const JsonView& v) { return load<dom::element>(v._element); }
    static JsonView view(dom::element e) {
        JsonView v;
        store(v._element, e);
        v._look = JsonView::_lookOf(kindOf(e));
        return v;
    }

    // An element is its document and its place on the document's tape, which the hot paths
    // walk directly.
    using Tape = simdjson::internal::tape_ref;
    static_assert(sizeof(Tape) == sizeof(dom::element) &&
                  sizeof(Tape) == sizeof(dom::array::iterator));
    static Tape tape(const JsonView::Element& storage) { return load<Tape>(storage); }
    static Tape tape(dom::element e) {
        Tape t;
        std::memcpy(static_cast<void*>(&t), static_cast<const void*>(&e), sizeof t);
        return t;
    }
    static dom::element element(const Tape& t) {
        dom::element e;
        std::memcpy(static_cast<void*>(&e), static_cast<const void*>(&t), sizeof e);
        return e;
    }
    // Written a word at a time from the two values: a copy of an element made just before
    // would be read back as one wide word, which waits for the narrower writes to land.
    static void storeTape(JsonView::Element& storage, const dom::document* doc, size_t index) {
        std::memcpy(storage.bytes, &doc, sizeof doc);
        std::memcpy(storage.bytes + sizeof doc, &index, sizeof index);
    }
    static JsonView view(const dom::document* doc, size_t index) {
        JsonView v;
        storeTape(v._element, doc, index);
        v._look = JsonView::_lookOf(kindOf(Tape(doc, index)));
        return v;
    }
    static Json::value_t kindOf(const Tape& t) {
        using simdjson::internal::tape_type;
        switch (t.tape_ref_type()) {
            case tape_type::START_ARRAY:
                return Json::value_t::array;
            case tape_type::START_OBJECT:
                return Json::value_t::object;
            case tape_type::INT64:
                // As the tree's parser gives it: a whole without a sign is an unsigned one.
                return t.next_tape_value<int64_t>() >= 0 ? Json::value_t::number_unsigned
                                                         : Json::value_t::number_integer;
            case tape_type::UINT64:
                return Json::value_t::number_unsigned;
            case tape_type::DOUBLE:
                return Json::value_t::number_float;
            case tape_type::STRING:
                return Json::value_t::string;
            case tape_type::TRUE_VALUE:
            case tape_type::FALSE_VALUE:
                return Json::value_t::boolean;
            default:
                return Json::value_t::null;
        }
    }
    static JsonView view(Json::value_t kind, const JsonView::Element& e) {
        JsonView v;
        v._element = e;
        v._look = JsonView::_lookOf(kind);
        return v;
    }
    static Json::value_t kindOf(dom::element e) { return kindOf(tape(e)); }
    static JsonView::Iterator treeIterator(const Json* array, size_t index) {
        JsonView::Iterator it;
        it._tree = array;
        it._index = index;
        return it;
    }
    static JsonView::Iterator parsedIterator(dom::array::iterator at) {
        JsonView::Iterator it;
        it._parsed = true;
        store(it._at, at);
        return it;
    }
    static bool isParsed(const JsonView::Iterator& it) { return it._parsed; }
    static dom::array::iterator at(const JsonView::Iterator& it) {
        return load<dom::array::iterator>(it._at);
    }
};

namespace {

using Access = JsonViewAccess;

using Tape = Access::Tape;

// The members of a parsed object as a tree keeps them: each key once, at its first place,
// holding its last value. Read from the tape, where each member is its key and then its value.
template <class Visit>
void visitDistinct(const Tape& object, Visit&& visit) {
    const dom::document* const doc = object.doc;
    const size_t first = object.json_index + 1;
    const size_t end = object.matching_brace_index() - 1;
    // The count saturates, but then it is far beyond a scan anyway.
    if (object.scope_count() <= 16) {
        // Small objects, nearly every record: a repeated key is found by a scan.
        std::string_view keys[16];
        size_t values[16];
        size_t distinct = 0;
        for (size_t at = first; at < end; at = Tape(doc, at + 1).after_element()) {
            const std::string_view key = Tape(doc, at).get_string_view();
            size_t i = 0;
            while (i < distinct && keys[i] != key) ++i;
            if (i == distinct) keys[distinct++] = key;
            values[i] = at + 1;
        }
        for (size_t i = 0; i < distinct; ++i) visit(keys[i], Tape(doc, values[i]));
        return;
    }
    std::unordered_map<std::string_view, size_t> place;
    std::vector<std::pair<std::string_view, size_t>> members;
    for (size_t at = first; at < end; at = Tape(doc, at + 1).after_element()) {
        const std::string_view key = Tape(doc, at).get_string_view();
        const auto [found, fresh] = place.try_emplace(key, members.size());
        if (fresh) {
            members.emplace_back(key, at + 1);
        } else {
            members[found->second].second = at + 1;
        }
    }
    for (const auto& [key, value] : members) visit(key, Tape(doc, value));
}

Json treeOf(dom::element e) {
    switch (e.type()) {
        case dom::element_type::ARRAY: {
            Json out = Json::array();
            const dom::array array = e.get_array().value_unsafe();
            out.get_ref<Json::array_t&>().reserve(array.size());
            for (const dom::element item : array) out.push_back(treeOf(item));
            return out;
        }
        case dom::element_type::OBJECT: {
            Json out = Json::object();
            const dom::object object = e.get_object().value_unsafe();
            out.get_ref<Json::object_t&>().reserve(object.size());
            visitDistinct(Access::tape(e), [&](std::string_view key, const Tape& v) {
                out.get_ref<Json::object_t&>().emplace_back(std::string(key),
                                                            treeOf(Access::element(v)));
            });
            return out;
        }
        case dom::element_type::INT64: {
            const int64_t n = e.get_int64().value_unsafe();
            // The tree's parser makes every whole without a sign an unsigned one.
            return n >= 0 ? Json(uint64_t(n)) : Json(n);
        }
        case dom::element_type::UINT64:
            return Json(e.get_uint64().value_unsafe());
        case dom::element_type::DOUBLE:
            return Json(e.get_double().value_unsafe());
        case dom::element_type::STRING:
            return Json(std::string(e.get_string().value_unsafe()));
        case dom::element_type::BOOL:
            return Json(e.get_bool().value_unsafe());
        case dom::element_type::NULL_VALUE:
            break;
    }
    return Json();
}

// Whether any of the eight bytes may need an escape (below 0x20, '"' or '\\'); never false
// when one does.
bool mayNeedEscape(quint64 w) {
    constexpr quint64 kOnes = 0x0101010101010101ull;
    constexpr quint64 kHigh = 0x8080808080808080ull;
    const auto below = [](quint64 x, quint64 n) { return (x - kOnes * n) & ~x & kHigh; };
    return below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1);
}

// Appends to a text with the room made ahead in steps, so that a piece costs a copy, not a call.
class Appender {
public:
    explicit Appender(std::string& out) : _out(out) { _grow(out.size(), kStep); }
    ~Appender() { _out.resize(size_t(_at - _out.data())); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    Q_ALWAYS_INLINE Appender& operator+=(char c) {
        if (_at == _end) _grow(size_t(_at - _out.data()), 1);
        *_at++ = c;
        return *this;
    }
    Q_ALWAYS_INLINE Appender& operator+=(std::string_view s) {
        if (size_t(_end - _at) < s.size()) _grow(size_t(_at - _out.data()), s.size());
        std::memcpy(_at, s.data(), s.size());
        _at += s.size();
        return *this;
    }

private:
    static constexpr size_t kStep = 256;
    // Room for `more` bytes after the `used` ones written so far.
    void _grow(size_t used, size_t more) {
        _out.resize(std::max(2 * _out.size(), used + more + kStep));
        _at = _out.data() + used;
        _end = _out.data() + _out.size();
    }
    std::string& _out;
    char* _at = nullptr;
    char* _end = nullptr;
};

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

void writeString(Appender& out, std::string_view s) {
    static const char* const kHex = "0123456789abcdef";
    // Most texts need no escape: eight bytes at a time up to the first that may, then one by one.
    size_t clean = 0;
    for (quint64 w; clean + sizeof w <= s.size(); clean += sizeof w) {
        std::memcpy(&w, s.data() + clean, sizeof w);
        if (mayNeedEscape(w)) break;
    }
    while (clean < s.size() && !needsEscape(static_cast<unsigned char>(s[clean]))) ++clean;
    if (clean == s.size()) {
        out += '"';
        out += s;
        out += '"';
        return;
    }
    out += '"';
    size_t plain = 0;  // start of the run not yet copied
    for (size_t i = clean; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!needsEscape(c)) continue;
        out += s.substr(plain, i - plain);
        plain = i + 1;
        out += '\\';
        if (c == '"' || c == '\\') {
            out += char(c);
        } else {
            out += "u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out += s.substr(plain);
    out += '"';
}

void writeValue(const Tape& t, Appender& out) {
    using simdjson::internal::tape_type;
    char number[32];
    switch (t.tape_ref_type()) {
        case tape_type::START_ARRAY: {
            out += '[';
            const size_t first = t.json_index + 1;
            const size_t end = t.matching_brace_index() - 1;
            for (size_t at = first; at < end; at = Tape(t.doc, at).after_element()) {
                if (at != first) out += ',';
                writeValue(Tape(t.doc, at), out);
            }
            out += ']';
            return;
        }
        case tape_type::START_OBJECT: {
            out += '{';
            bool first = true;
            visitDistinct(t, [&](std::string_view key, const Tape& v) {
                if (!first) out += ',';
                first = false;
                writeString(out, key);
                out += ':';
                writeValue(v, out);
            });
            out += '}';
            return;
        }
        case tape_type::INT64: {
            const auto r =
                std::to_chars(number, number + sizeof number, t.next_tape_value<int64_t>());
            out += std::string_view(number, size_t(r.ptr - number));
            return;
        }
        case tape_type::UINT64: {
            const auto r =
                std::to_chars(number, number + sizeof number, t.next_tape_value<uint64_t>());
            out += std::string_view(number, size_t(r.ptr - number));
            return;
        }
        case tape_type::DOUBLE: {
            // The shortest text that reads back as the same double; "3" would read as a whole.
            const auto r =
                std::to_chars(number, number + sizeof number, t.next_tape_value<double>());
            out += std::string_view(number, size_t(r.ptr - number));
            if (std::find_if(number, r.ptr, [](char c) { return c == '.' || c == 'e'; }) == r.ptr)
                out += ".0";
            return;
        }
        case tape_type::STRING:
            writeString(out, t.get_string_view());
            return;
        case tape_type::TRUE_VALUE:
            out += "true";
            return;
        case tape_type::FALSE_VALUE:
            out += "false";
            return;
        default:
            break;
    }
    out += "null";
}

}  // namespace

// ---- JsonView --------------------------------------------------------------------------------

bool JsonView::is_number() const {
    const Json::value_t t = type();
    return t == Json::value_t::number_integer || t == Json::value_t::number_unsigned ||
           t == Json::value_t::number_float;
}

bool JsonView::boolean() const {
    if (_tree) return _tree->get<bool>();
    return Access::element(*this).get_bool().value_unsafe();
}

qint64 JsonView::integer() const {
    if (_tree) return _tree->get<qint64>();
    const dom::element e = Access::element(*this);
    if (e.is_uint64() && !e.is_int64()) return qint64(e.get_uint64().value_unsafe());
    return e.get_int64().value_unsafe();
}

quint64 JsonView::unsignedInteger() const {
    if (_tree) return _tree->get<quint64>();
    const dom::element e = Access::element(*this);
    if (e.type() == dom::element_type::INT64) return quint64(e.get_int64().value_unsafe());
    return e.get_uint64().value_unsafe();
}

double JsonView::real() const {
    if (_tree) return _tree->get<double>();
    const dom::element e = Access::element(*this);
    switch (e.type()) {
        case dom::element_type::INT64:
            return double(e.get_int64().value_unsafe());
        case dom::element_type::UINT64:
            return double(e.get_uint64().value_unsafe());
        default:
            return e.get_double().value_unsafe();
    }
}

std::string_view JsonView::text() const {
    if (_tree) return _tree->get_ref<const std::string&>();
    return Access::tape(_element).get_string_view();
}

size_t JsonView::size() const {
    if (_tree) return _tree->size();
    if (!_parsed()) return 0;
    const dom::element e = Access::element(*this);
    if (e.is_array()) {
        const dom::array array = e.get_array().value_unsafe();
        const size_t counted = array.size();
        if (counted < 0xFFFFFF) return counted;
        // The parser saturates its count there.
        size_t n = 0;
        for (auto it = array.begin(); it != array.end(); ++it) ++n;
        return n;
    }
    if (e.is_object()) {
        size_t n = 0;
        visitDistinct(Access::tape(_element), [&](std::string_view, const Tape&) { ++n; });
        return n;
    }
    return 1;
}

JsonView JsonView::_walkFor(const JsonKey& key) const {
    if (_tree) {
        if (!_tree->is_object()) return {};
        // A linear scan over the ordered object: records have a dozen keys, and no
        // std::string is built for the key.
        for (const auto& [k, v] : _tree->get_ref<const Json::object_t&>()) {
            if (k == key.name) return JsonView(v);
        }
        return {};
    }
    if (!_parsed()) return {};
    const dom::element e = Access::element(*this);
    if (!e.is_object()) return {};
    // Every member is looked at: of a repeated key the last one counts.
    std::optional<dom::element> found;
    // A named copy: the result holding the object lasts only as long as its expression.
    const dom::object object = e.get_object().value_unsafe();
    for (const dom::key_value_pair m : object) {
        if (m.key == key.name) found = m.value;
    }
    return found ? Access::view(*found) : JsonView();
}

void JsonView::_visitMembers(void* context, MemberVisitor visitor) const {
    if (_tree) {
        if (!_tree->is_object()) return;
        for (const auto& [k, v] : _tree->get_ref<const Json::object_t&>())
            visitor(context, k, JsonView(v));
        return;
    }
    if (!_parsed()) return;
    const dom::element e = Access::element(*this);
    if (!e.is_object()) return;
    visitDistinct(Access::tape(_element), [&](std::string_view key, const Tape& v) {
        visitor(context, key, Access::view(v.doc, v.json_index));
    });
}

JsonView::Iterator JsonView::begin() const {
    if (_tree) return Access::treeIterator(_tree->is_array() ? _tree : nullptr, 0);
    if (_parsed()) {
        const dom::element e = Access::element(*this);
        if (e.is_array()) return Access::parsedIterator(e.get_array().value_unsafe().begin());
    }
    return Iterator();
}

JsonView::Iterator JsonView::end() const {
    if (_tree) {
        const bool array = _tree->is_array();
        return Access::treeIterator(array ? _tree : nullptr, array ? _tree->size() : 0);
    }
    if (_parsed()) {
        const dom::element e = Access::element(*this);
        if (e.is_array()) return Access::parsedIterator(e.get_array().value_unsafe().end());
    }
    return Iterator();
}

Json JsonView::toJson() const {
    if (_tree) return *_tree;
    if (!_parsed()) return Json();
    return treeOf(Access::element(*this));
}

void JsonView::writeCompact(std::string& out) const {
    if (_tree) {
        out += _tree->dump();
    } else if (_parsed()) {
        Appender appender(out);
        writeValue(Access::tape(_element), appender);
    } else {
        out += "null";
    }
}

JsonView JsonView::Iterator::operator*() const {
    if (Access::isParsed(*this)) {
        const Access::Tape at = Access::tape(_at);
        return Access::view(at.doc, at.json_index);
    }
    return JsonView((*_tree)[_index]);
}

JsonView::Iterator& JsonView::Iterator::operator++() {
    if (Access::isParsed(*this)) {
        const Access::Tape at = Access::tape(_at);
        Access::storeTape(_at, at.doc, at.after_element());
    } else {
        ++_index;
    }
    return *this;
}

bool JsonView::Iterator::operator==(const Iterator& other) const {
    if (Access::isParsed(*this) != Access::isParsed(other)) return false;
    if (Access::isParsed(*this)) return !(Access::at(*this) != Access::at(other));
    return _tree == other._tree && _index == other._index;
}

// ---- JsonMembers -----------------------------------------------------------------------------

JsonMembers::JsonMembers(JsonView object) : _object(object) {
    if (!object._parsed() || object._members || object._kind() != Json::value_t::object) return;
    // The object's own count saturates, but then it is far beyond the table anyway.
    if (Access::element(object).get_object().value_unsafe().size() > kCapacity) return;
    _add(object._element, 0);
    _indexed = true;
}

void JsonMembers::_add(JsonView::Element object, size_t parent) const {
    // Straight from the tape, where each member is its key followed by its value.
    const Access::Tape members = Access::tape(object);
    const size_t end = members.matching_brace_index() - 1;
    // Each key once, at its first place, holding its last value, as visitDistinct gives them.
    for (size_t i = members.json_index + 1; i < end;) {
        const std::string_view key = Access::Tape(members.doc, i).get_string_view();
        const Access::Tape value(members.doc, i + 1);
        const quint64 head = JsonKey::headOf(key);
        const size_t size = key.size();
        size_t at = _bucket(JsonKey::bucketOf(head, size), parent);
        Slot* slot = nullptr;
        while (_buckets[at]) {
            Slot& held = _slots[_buckets[at] - 1];
            if (held.holds(head, key.data(), size, parent)) {
                slot = &held;
                break;
            }
            at = (at + 1) % kBuckets;
        }
        if (!slot) {
            slot = &_slots[_count++];
            _buckets[at] = quint8(_count);
            slot->head = head;
            slot->key = key.data();
            slot->size = quint32(size);
            slot->parent = quint8(parent);
            slot->inner = Slot::Inner::Unread;
        }
        slot->kind = Access::kindOf(value);
        Access::storeTape(slot->value, members.doc, value.json_index);
        i = value.after_element();
    }
}

JsonView JsonMembers::_findIn(const JsonKey& outer, const JsonKey& inner) const {
    const Slot* const found = _slot(outer, 0);
    if (!found || found->kind != Json::value_t::object) return {};
    Slot& slot = _slots[found - _slots];
    const size_t parent = size_t(found - _slots) + 1;
    if (slot.inner == Slot::Inner::Unread) {
        const dom::object members =
            Access::load<dom::element>(slot.value).get_object().value_unsafe();
        // A nested object read once and then looked up as often as the outer one; one that
        // does not fit is walked each time instead.
        const bool fits = members.size() <= kCapacity - _count;
        if (fits) _add(slot.value, parent);
        slot.inner = fits ? Slot::Inner::Added : Slot::Inner::Walked;
    }
    if (slot.inner == Slot::Inner::Walked)
        return Access::view(slot.kind, slot.value)._walkFor(inner);
    const Slot* const member = _slot(inner, parent);
    return member ? Access::view(member->kind, member->value) : JsonView();
}

JsonView JsonMembers::view() const {
    JsonView v = _object;
    if (_indexed) v._members = this;
    return v;
}

// ---- ParsedJson ------------------------------------------------------------------------------

namespace {

// One parser per thread, reused from answer to answer; a document that made it grow past
// this keeps none of that room afterwards, so a rare huge answer does not pin its memory.
constexpr size_t kKeptCapacity = 8 * 1024 * 1024;

struct ThreadParser {
    dom::parser parser;
    bool busy = false;
};

ThreadParser& threadParser() {
    thread_local ThreadParser shared;
    return shared;
}

// Errors about a number the parser cannot hold that the tree's parser reads as a real (a
// whole beyond 64 bits) or refuses itself (a real beyond the double range).
bool isNumberError(simdjson::error_code error) {
    return error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE;
}

// Whether a parsed document nests arrays and objects deeper than kMaxJsonDepth. The parser's
// own depth limit leaves out empty arrays and objects, so the rule is checked on the parsed
// document instead, which holds one word per bracket: far fewer words than the text's bytes.
bool tapeNestsTooDeep(const dom::document& doc) {
    const uint64_t* const tape = doc.tape.get();
    // The first word is the root's, holding the place of the last.
    const size_t last = size_t(tape[0] & simdjson::internal::JSON_VALUE_MASK);
    int depth = 0;
    for (size_t i = 1; i < last; ++i) {
        switch (char(tape[i] >> 56)) {
            case '[':
            case '{':
                if (++depth > kMaxJsonDepth) return true;
                break;
            case ']':
            case '}':
                --depth;
                break;
            case 'l':
            case 'u':
            case 'd':
                ++i;  // a number's value takes the next word
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

struct ParsedJson::State {
    ~State() { release(); }
    void release() {
        if (!shared) return;
        ThreadParser& mine = threadParser();
        if (mine.parser.capacity() > kKeptCapacity) mine.parser = dom::parser();
        mine.busy = false;
        shared = false;
    }
    dom::parser& parser() {
        if (shared) return threadParser().parser;
        if (own) return *own;
        ThreadParser& mine = threadParser();
        if (!mine.busy) {
            // Another document on this thread (a caller's caller reading one) keeps its own.
            mine.busy = shared = true;
            return mine.parser;
        }
        own = std::make_unique<dom::parser>();
        return *own;
    }

    bool shared = false;
    std::unique_ptr<dom::parser> own;
    std::optional<dom::element> root;
    std::optional<Json> tree;  // a document only the tree's parser could read
};

ParsedJson::ParsedJson() : _state(std::make_unique<State>()) {}

size_t ParsedJson::threadRoom() {
    return threadParser().parser.capacity();
}

void ParsedJson::giveBackThreadRoom(size_t kept) {
    ThreadParser& mine = threadParser();
    if (!mine.busy && mine.parser.capacity() > kept) mine.parser = dom::parser();
}
ParsedJson::~ParsedJson() = default;

bool ParsedJson::parse(const char* begin, const char* end, bool padded) {
    _state->root.reset();
    _state->tree.reset();
    const char* const whole = begin;
    // The tree's parser skips a leading byte-order mark. A NUL byte needs nothing here: the
    // parser refuses every text that holds one, as no JSON text does.
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    dom::parser& parser = _state->parser();
    auto parsed = parser.parse(begin, size_t(end - begin), !padded);
    if (!parsed.error()) {
        if (tapeNestsTooDeep(parser.doc)) return false;
        _state->root = parsed.value_unsafe();
        return true;
    }
    if (!isNumberError(parsed.error())) return false;
    _state->tree = tryParseJson(whole, end);
    return _state->tree.has_value();
}

bool ParsedJson::parse(const QByteArray& bytes) {
    const char* begin = bytes.constData();
    // The room after the text, not the whole capacity: a front taken off stays counted there.
    // Qt 6.4 has no const data_ptr(); the pointer is only looked at, nothing detaches.
    const qsizetype room = const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd();
    return parse(begin, begin + bytes.size(), room >= kJsonReadPadding);
}

JsonView ParsedJson::hold(Json value) {
    _state->root.reset();
    _state->tree = std::move(value);
    return JsonView(*_state->tree);
}

JsonView ParsedJson::root() const {
    if (_state->tree) return JsonView(*_state->tree);
    if (_state->root) return Access::view(*_state->root);
    return {};
}
