// The realtime channel's frames: text and binary, then the payload readers of the pushed
// message types.
#include "fuzz_support.h"
#include "models/json_readers.h"
#include "services/realtime_service.h"

CORVANE_FUZZ_INIT

namespace {

void read(const std::optional<RealtimeMessage>& message) {
    if (!message) return;
    if (message->type.isEmpty() || !message->payload.is_object()) abort();
    (void)metricPointFromWs(message->payload);
    (void)alertEventFromWs(message->payload);
    (void)textForm(models::member(message->payload, "serverId"));
    (void)asBool(models::member(message->payload, "online"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray frame = fuzz::bytes(data, size);
    read(parseRealtimeMessage(frame));
    read(parseRealtimeMessage(QString::fromUtf8(frame)));
    return 0;
}
