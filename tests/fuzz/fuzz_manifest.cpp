// The update manifest "version.json": parsed as the update check parses it, then read and
// compared with the running version.
#include "fuzz_support.h"
#include "models/json.h"
#include "services/update_service.h"

CORVANE_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json manifest;
    try {
        manifest = parseJson(fuzz::bytes(data, size));
    } catch (const Json::exception&) {
        return 0;  // the check reports the parser's error (syntax, number range) as is
    }
    if (!manifest.is_object()) return 0;
    const UpdateInfo info = UpdateInfo::fromJson(manifest);
    (void)UpdateService::compareVersions(info.version);
    // Every file the per-file path would fetch stays inside the installation folder.
    if (info.unsafePath && !info.files.isEmpty()) abort();
    for (const UpdateFile& file : info.files) {
        if (file.path.isEmpty() || file.sha256.isEmpty() || file.size < 0 || file.packed < 0)
            abort();
    }
    DeltaPlan plan;
    plan.changed = info.files;
    (void)UpdateService::deltaWorthwhile(info, plan);
    return 0;
}
