#include "models/json.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Builds values as Json::parse does (a repeated key keeps its first place and takes the last
// value), with room for a record's keys reserved in every object: an ordered object grown one
// key at a time copies all its keys at each step. With `element` set the top level must be an
// array, whose elements are handed over one by one and dropped.
class TreeSax {
public:
    TreeSax(bool throwing, const std::function<void(Json&)>* element)
        : _throwing(throwing), _element(element) {}

    bool null() { return _value(Json(nullptr)); }
    bool boolean(bool v) { return _value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return _value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return _value(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return _value(Json(v)); }
    bool string(Json::string_t& v) { return _value(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        Json* at = _open(Json::object());
        if (!at) return false;
        at->get_ref<Json::object_t&>().reserve(kObjectRoom);
        return true;
    }
    bool key(Json::string_t& k) {
        _slot = &(*_stack.back())[std::move(k)];
        return true;
    }
    bool end_object() {
        // A kept tree gives back what its small objects did not use; a handed-over element
        // is dropped at once and keeps its room.
        if (!_element) {
            auto& members = _stack.back()->get_ref<Json::object_t&>();
            if (members.capacity() - members.size() >= kObjectRoom / 2) members.shrink_to_fit();
        }
        return _close();
    }

    bool start_array(std::size_t) {
        if (_element && _stack.empty() && !_inTop) return _inTop = true;
        return _open(Json::array()) != nullptr;
    }
    bool end_array() {
        if (_element && _stack.empty()) {
            _inTop = false;
            _done = true;
            return true;
        }
        return _close();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex) {
        if (_throwing) throw ex;
        return false;
    }

    bool done() const { return _done; }
    Json root;

private:
    static constexpr std::size_t kObjectRoom = 16;

    // Where the next value goes inside the open container.
    Json* _target() {
        Json* parent = _stack.back();
        if (parent->is_array()) return &parent->get_ref<Json::array_t&>().emplace_back();
        return _slot;
    }
    bool _value(Json&& v) {
        if (!_stack.empty()) {
            *_target() = std::move(v);
            return true;
        }
        if (!_element) {
            root = std::move(v);
            _done = true;
            return true;
        }
        if (!_inTop) return false;  // a top level that is no array
        (*_element)(v);
        return true;
    }
    Json* _open(Json&& container) {
        Json* at = nullptr;
        if (!_stack.empty()) {
            at = _target();
        } else if (!_element) {
            at = &root;
        } else if (_inTop) {
            at = &_current;
        } else {
            return nullptr;  // a top level that is no array
        }
        *at = std::move(container);
        _stack.push_back(at);
        return at;
    }
    bool _close() {
        _stack.pop_back();
        if (_stack.empty()) {
            if (_element) {
                (*_element)(_current);
                _current = Json();
            } else {
                _done = true;
            }
        }
        return true;
    }

    const bool _throwing;
    const std::function<void(Json&)>* const _element;
    std::vector<Json*> _stack;  // the open containers, outermost first
    Json _current;              // the element being built
    Json* _slot = nullptr;      // the member the last key named
    bool _inTop = false;
    bool _done = false;
};

}  // namespace

namespace {

// Follows the brackets of JSON text outside its strings, handing each bracket and comma to
// `mark(p, depthAfter)`; stops early when `mark` returns false. False when stopped.
template <class Mark>
bool followStructure(const char* begin, const char* end, Mark mark) {
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\') {
                if (++p == end) break;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (!mark(p, ++depth)) return false;
        } else if (c == ']' || c == '}') {
            if (!mark(p, --depth)) return false;
        } else if (c == ',') {
            if (!mark(p, depth)) return false;
        }
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the first NUL byte lies, if anywhere. No JSON text holds one (it is no blank, and a
// string must escape it), so a text that does is no JSON. The tree's parser is never handed
// one: it takes the byte for the end of its input, as a reader of C strings would, and would
// read "123\0junk" as 123.
const char* firstNul(const char* begin, const char* end) {
    return begin == end ? nullptr
                        : static_cast<const char*>(std::memchr(begin, 0, size_t(end - begin)));
}

}  // namespace

QString textFromUtf8(std::string_view utf8) {
    if (!utf8.starts_with("\xEF\xBB\xBF"))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Malformed bytes become U+FFFD here as in fromUtf8.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

bool nestedTooDeep(const char* begin, const char* end) {
    return !followStructure(begin, end,
                            [](const char*, int depth) { return depth <= kMaxJsonDepth; });
}

std::optional<std::vector<JsonSpan>> arrayElementSpans(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (end - begin < 2 || *begin != '[' || end[-1] != ']') return std::nullopt;
    // No JSON holds a NUL byte, so such a text is no array.
    if (firstNul(begin, end)) return std::nullopt;
    std::vector<JsonSpan> spans;
    const char* from = begin + 1;
    const char* close = nullptr;  // the bracket that brought the depth back to 0
    const bool followed = followStructure(begin, end, [&](const char* p, int depth) {
        if (depth > kMaxJsonDepth || close) return false;
        if (depth == 0) {
            if (*p != ']') return false;
            close = p;
        } else if (depth == 1 && *p == ',') {
            spans.emplace_back(from, p);
            from = p + 1;
        }
        return true;
    });
    // The array ends at the last byte, its string and brackets all closed.
    if (!followed || close != end - 1) return std::nullopt;
    const bool empty = spans.empty() && std::all_of(from, close, isBlank);
    if (!empty) spans.emplace_back(from, close);
    // The parser skips a byte-order mark at the start of its input, so a span opening with one
    // would read as a value where the whole document fails: such a text is no array either.
    for (const auto& [first, last] : spans) {
        const char* p = std::find_if_not(first, last, isBlank);
        if (last - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) return std::nullopt;
    }
    return spans;
}

Json parseJson(const QByteArray& bytes) {
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (nestedTooDeep(begin, end)) {
        throw Json::parse_error::create(
            101, 0, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
    }
    if (const char* nul = firstNul(begin, end)) {
        throw Json::parse_error::create(101, size_t(nul - begin) + 1, "NUL byte in the text",
                                        nullptr);
    }
    TreeSax sax(true, nullptr);
    Json::sax_parse(begin, end, &sax);
    return std::move(sax.root);
}

std::optional<Json> tryParseJson(const char* begin, const char* end) {
    // Too deep to handle safely, or holding a NUL: read like any other text that is no JSON.
    if (nestedTooDeep(begin, end) || firstNul(begin, end)) return std::nullopt;
    TreeSax sax(false, nullptr);
    if (!Json::sax_parse(begin, end, &sax) || !sax.done()) return std::nullopt;
    return std::move(sax.root);
}

QByteArray dumpJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool parseArrayElements(const QByteArray& bytes, const std::function<void(Json&)>& element) {
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (nestedTooDeep(begin, end) || firstNul(begin, end)) return false;
    TreeSax sax(false, &element);
    return Json::sax_parse(begin, end, &sax) && sax.done();
}
