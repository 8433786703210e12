// The decoding of a REST answer, read two ways. Input: one byte choosing the status, the
// Content-Type up to the first line break, then the body. The answer is decoded through the
// tree parser and as a parsed document: both must give the same value, or fail with the same
// error (ApiException at status 400 or above, DecodeError for a charset the body does not
// fit) and the same message; anything else is a fault. The element spans a big list is read
// by must agree with the whole document, parsed either way.
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.h"
#include "fuzz_support.h"
#include "models/json_readers.h"
#include "models/json_view.h"
#include "same_view.h"

CORVANE_FUZZ_INIT

namespace {
constexpr int kStatuses[] = {200, 201, 204, 299, 304, 400, 401, 403, 404, 409, 422, 500, 502, 599};

// A big list is read a run of elements at a time, each element parsed from its own span of the
// text: whenever the spans parse, they give the elements of the whole document, and they parse
// whenever the whole document is an array.
void checkElementSpans(const QByteArray& body) {
    const char* begin = body.constData();
    const char* end = begin + body.size();
    const std::optional<std::vector<JsonSpan>> spans = arrayElementSpans(begin, end);
    if (!spans) return;
    Json parts = Json::array();
    bool parsed = true;
    ParsedJson element;
    for (const auto& [from, to] : *spans) {
        std::optional<Json> tree = tryParseJson(from, to);
        // As the parallel reader parses a span: in place where the answer goes on past it.
        if (element.parse(from, to, end - to >= kJsonReadPadding) != tree.has_value()) abort();
        if (!tree) {
            parsed = false;
            break;
        }
        if (!fuzz::sameValue(element.root(), *tree)) abort();
        parts.push_back(std::move(*tree));
    }
    const std::optional<Json> whole = tryParseJson(begin, end);
    if (parsed != (whole && whole->is_array())) abort();
    if (parsed && parts != *whole) abort();
}

// What a decoding came to: the value, or the error's kind, status and message.
struct Outcome {
    std::optional<Json> value;
    std::string error;
};

template <class Decode>
Outcome decodeWith(const HttpAnswer& answer, Decode decode) {
    Outcome out;
    try {
        out.value = decode();
        if (answer.status >= 400) abort();  // an error status must never read as success
    } catch (const ApiException& e) {
        if (answer.status < 400 || e.statusCode != answer.status || e.message.isEmpty()) abort();
        out.error = "api " + std::to_string(e.statusCode) + " " + e.message.toStdString();
    } catch (const DecodeError& e) {
        out.error = std::string("decode ") + e.what();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    HttpAnswer answer;
    answer.status = kStatuses[data[0] % std::size(kStatuses)];
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const qsizetype lineEnd = rest.indexOf('\n');
    if (lineEnd >= 0) {
        answer.contentType = rest.left(lineEnd);
        answer.body = rest.mid(lineEnd + 1);
    } else {
        answer.body = rest;
    }
    checkElementSpans(answer.body);
    const Outcome tree = decodeWith(answer, [&] { return ApiClient::_decodeTree(answer); });
    ParsedJson document;
    std::optional<JsonView> view;
    const Outcome parsed = decodeWith(answer, [&] {
        view = ApiClient::_decodeView(answer, document);
        return view->toJson();
    });
    if (tree.error != parsed.error || tree.value.has_value() != parsed.value.has_value()) abort();
    if (!tree.value) return 0;
    if (!fuzz::sameValue(*view, *tree.value)) abort();
    // What the services do next with an answer.
    if (asMapList(*view) != asMapList(*tree.value)) abort();
    if (textForm(*view) != textForm(*tree.value)) abort();
    (void)dumpJson(*tree.value);
    return 0;
}
