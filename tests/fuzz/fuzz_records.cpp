// Every record's fromJson. Input: one byte picking the record (its place in record_table.h,
// modulo the count), then a JSON document; an object is read by that record's factory. The
// strict reading kinds may fail with DecodeError; any other exception is a fault.
#include "fuzz_support.h"
#include "models/json_readers.h"
#include "record_table.h"

CORVANE_FUZZ_INIT

namespace {

using Reader = void (*)(const Json&);

constexpr Reader kReaders[] = {
#define CORVANE_FUZZ_READER(T) [](const Json& o) { (void)T::fromJson(o); },
    CORVANE_FUZZ_RECORDS(CORVANE_FUZZ_READER)
#undef CORVANE_FUZZ_READER
};
static_assert(std::size(kReaders) == size_t(fuzz::kRecordCount));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Reader read = kReaders[data[0] % fuzz::kRecordCount];
    // Records come out of decoded answers, which never nest deeper than the parser allows.
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (nestedTooDeep(text, text + size - 1)) return 0;
    const Json value = Json::parse(text, text + size - 1, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return 0;
    try {
        read(value);
    } catch (const DecodeError&) {
    }
    return 0;
}
