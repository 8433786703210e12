#pragma once
// The wire value of every backend answer and request body.
//
// An ordered JSON keeps an object's keys in the order they arrived or were written, tells a
// whole number from a real one (3 from 3.0) and rejects invalid UTF-8, all of which the
// readers and the request bodies rely on.
#include <QString>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

// UTF-8 as text, every character kept. QString::fromUtf8 drops a byte-order mark at the start,
// which in a backend text is one of its characters: a file named U+FEFF alone would read as
// having no name, and one named U+FEFF "a.txt" as the file "a.txt".
QString textFromUtf8(std::string_view utf8);
inline QString toQString(const std::string& s) {
    return textFromUtf8(s);
}
inline std::string toStd(const QString& s) {
    return s.toStdString();
}

// Deepest nesting of arrays and objects accepted from outside. Copying, printing and comparing
// a value recurse once per level, so a small hostile document nested a few thousand levels
// deep would exhaust the stack; no answer of ours comes near this.
inline constexpr int kMaxJsonDepth = 512;
// Whether a document nests arrays and objects deeper than kMaxJsonDepth. A cheap scan of the
// text that any parse of outside input runs first.
bool nestedTooDeep(const char* begin, const char* end);

// Parses a whole document; throws Json::parse_error on malformed input and on nesting deeper
// than kMaxJsonDepth.
Json parseJson(const QByteArray& bytes);
// The same without exceptions: no value when the bytes are no JSON document.
std::optional<Json> tryParseJson(const char* begin, const char* end);
// Compact UTF-8 text of a value, as it goes on the wire.
QByteArray dumpJson(const Json& value);
// Parses a document that must be an array, handing each element to `element` as soon as it is
// complete and dropping it afterwards, so the whole tree never exists at once. False as soon as
// the bytes turn out to be no such document (elements may have been handed over by then); the
// elements are the values parseJson would give.
bool parseArrayElements(const QByteArray& bytes, const std::function<void(Json&)>& element);

// Where the elements of a top-level array `[e, e, ...]` (blanks around it allowed) lie in the
// text, found by following brackets and strings only: each span is the text between two
// separators, blanks included. No value when the text is not shaped so or nests deeper than
// kMaxJsonDepth. The elements themselves are not checked: a span may hold no JSON value.
using JsonSpan = std::pair<const char*, const char*>;
std::optional<std::vector<JsonSpan>> arrayElementSpans(const char* begin, const char* end);
