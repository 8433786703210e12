// The decoding of a REST answer. Input: one byte choosing the status, the Content-Type up to
// the first line break, then the body. Decoding may fail only with ApiException (status 400
// or above) or DecodeError (a charset the body does not fit); anything else is a fault. The
// element spans a big list is read by must agree with the whole document.
#include <iterator>
#include <optional>
#include <vector>

#include "core/api_client.h"
#include "fuzz_support.h"
#include "models/json_readers.h"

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
    for (const auto& [from, to] : *spans) {
        std::optional<Json> element = tryParseJson(from, to);
        if (!element) {
            parsed = false;
            break;
        }
        parts.push_back(std::move(*element));
    }
    const std::optional<Json> whole = tryParseJson(begin, end);
    if (parsed != (whole && whole->is_array())) abort();
    if (parsed && parts != *whole) abort();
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
    try {
        const Json value = ApiClient::_decode(answer);
        if (answer.status >= 400) abort();  // an error status must never read as success
        // What the services do next with an answer.
        (void)asMapList(value);
        (void)textForm(value);
        (void)dumpJson(value);
    } catch (const ApiException& e) {
        if (answer.status < 400 || e.statusCode != answer.status || e.message.isEmpty()) abort();
    } catch (const DecodeError&) {
    }
    return 0;
}
