// The digest in certutil's output. Fails only with UpdateException; a digest it returns is
// always 64 lower-case hex digits.
#include "fuzz_support.h"
#include "services/update_service.h"

CORVANE_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QString digest = UpdateService::extractSha256(fuzz::bytes(data, size));
        if (digest.size() != 64) abort();
        for (const QChar c : digest) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) abort();
        }
    } catch (const UpdateException&) {
    }
    return 0;
}
