// The offline snapshot reader: the stored text as the preferences store hands it back, then
// the payload read the way the server list, the wall rows and the card order read it.
#include "core/snapshot_cache.h"
#include "fuzz_support.h"
#include "models/json_readers.h"
#include "models/workspace_records.h"

CORVANE_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    std::optional<CacheEntry<Json>> entry = SnapshotCache::decode(text);
    if (!entry) return 0;
    if (!entry->at.isValid()) abort();  // a snapshot always carries its time of saving
    if (!entry->value.is_array()) return 0;

    // The readers catch what a damaged element throws; anything else must not escape them.
    try {
        for (const Json& o : asMapList(entry->value)) (void)Server::fromJson(o);
    } catch (const DecodeError&) {
    }
    for (const Json& row : asMapList(entry->value)) {
        try {
            const Json& server = models::member(row, "server");
            if (server.is_object()) (void)Server::fromJson(server);
            const Json& metric = models::member(row, "metric");
            if (metric.is_object()) (void)MetricPoint::fromJson(metric);
        } catch (const DecodeError&) {
        }
    }
    for (const Json& id : entry->value) (void)textForm(id);
    return 0;
}
