// Every record's fromJson, read two ways. Input: one byte picking the record (its place in
// record_table.h, modulo the count), then a JSON document. The document is parsed into a tree
// and as a parsed document: both must accept or refuse it, read as the same value, and an
// object must give the same outcome from that record's factory both ways (the strict reading
// kinds may fail with DecodeError, with the same message). Any other exception is a fault.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "models/json_readers.h"
#include "models/json_view.h"
#include "record_table.h"
#include "same_view.h"

CORVANE_FUZZ_INIT

namespace {

using Reader = void (*)(JsonView);

constexpr Reader kReaders[] = {
#define CORVANE_FUZZ_READER(T) [](JsonView o) { (void)T::fromJson(o); },
    CORVANE_FUZZ_RECORDS(CORVANE_FUZZ_READER)
#undef CORVANE_FUZZ_READER
};
static_assert(std::size(kReaders) == size_t(fuzz::kRecordCount));

// No value when the record was read; the reading error's text otherwise.
std::optional<std::string> outcome(Reader read, JsonView o) {
    try {
        read(o);
    } catch (const DecodeError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader read = kReaders[data[0] % fuzz::kRecordCount];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const char* end = text + size - 1;
    const std::optional<Json> tree = tryParseJson(text, end);
    ParsedJson parsed;
    if (parsed.parse(text, end) != tree.has_value()) abort();
    if (!tree) return 0;
    if (!fuzz::sameValue(parsed.root(), *tree)) abort();
    if (!tree->is_object()) return 0;
    if (outcome(read, parsed.root()) != outcome(read, *tree)) abort();
    return 0;
}
