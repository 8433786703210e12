/*
 * Builds the records behind the server tools: processes, containers, services, logs and files. The
 * fromJson functions read keys in sequence and pass the kept values straight into a braced
 * constructor call, whose arguments are evaluated left to right. Small helpers then turn raw
 * numbers into what a screen shows: a port label, a size text and a modification time.
 */
#include "models/server_tool_records.h"

#include "models/json_readers.h"

// Keys the backend sends but no screen shows are still read, in the backend's order.

ProcessInfo ProcessInfo::fromJson(JsonView o) {
    return ProcessInfo{field::whole(o, {"pid"}), field::text(o, {"name"}, QStringLiteral("?")),
                       field::real(o, {"cpu_percent"}), field::real(o, {"mem_mb"})};
}

ContainerPort ContainerPort::fromJson(JsonView o) {
    (void)field::optText(o, {"ip"});
    // Both ports are read between "ip" and "type", hence the local: the record has to exist before
    // the last key is read.
    auto port = ContainerPort{field::whole(o, {"private_port"}), field::whole(o, {"public_port"})};
    (void)field::optText(o, {"type"});
    return port;
}

// A public port of zero or less counts as not published. Public 8080 and private 80 give
// "8080→80"; public 0 and private 80 give just "80".
QString ContainerPort::label() const {
    if (publicPort <= 0) return QString::number(privatePort);
    return QString::number(publicPort) + QStringLiteral("→") + QString::number(privatePort);
}

ContainerInfo ContainerInfo::fromJson(JsonView o) {
    auto id = field::text(o, {"id"});
    auto name = field::text(o, {"name"}, QStringLiteral("?"));
    auto image = field::text(o, {"image"});
    (void)field::optText(o, {"status"});
    // The id, name and image come from locals because "status" is read after them; the remaining
    // values are read in place, ports included.
    auto container = ContainerInfo{std::move(id),
                                   std::move(name),
                                   std::move(image),
                                   field::text(o, {"state"}, QStringLiteral("unknown")),
                                   field::recordList<ContainerPort>(o, {"ports"}),
                                   field::real(o, {"cpu_percent"}),
                                   field::whole(o, {"mem_usage"}),
                                   field::whole(o, {"mem_limit"}),
                                   field::real(o, {"mem_percent"})};
    (void)field::optWhole(o, {"created"});
    return container;
}

ServiceUnit ServiceUnit::fromJson(JsonView o) {
    auto name = field::text(o, {"name"});
    (void)field::optText(o, {"loadState"});
    return ServiceUnit{std::move(name), field::text(o, {"activeState"}),
                       field::text(o, {"subState"}), field::text(o, {"description"})};
}

ServiceStatusResult ServiceStatusResult::fromJson(JsonView o) {
    (void)field::optText(o, {"service"});
    return ServiceStatusResult{field::text(o, {"output"})};
}

// None of the four values is kept: the result carries no data, so a caller learns nothing from it
// about how the action went.
ServiceActionResult ServiceActionResult::fromJson(JsonView o) {
    for (const char* key : {"service", "action", "status", "output"})
        (void)field::optText(o, {key});
    return {};
}

LogEntry LogEntry::fromJson(JsonView o) {
    auto timestamp = field::optText(o, {"timestamp"});
    (void)field::optText(o, {"hostname"});
    (void)field::optText(o, {"unit"});
    return LogEntry{std::move(timestamp), field::text(o, {"message"})};
}

FileEntry FileEntry::fromJson(JsonView o) {
    return FileEntry{field::text(o, {"name"}), field::whole(o, {"size"}),
                     field::flag(o, {"is_dir"}), field::whole(o, {"mod_time"}),
                     field::text(o, {"permissions"})};
}

QString FileEntry::sizeText() const {
    // A directory gets an empty text whatever size was sent with it.
    if (isDir) return QString();
    return formatBytes(double(size));
}

// Gives no value when there is no time worth showing, so callers must test the result before
// formatting it.
std::optional<QDateTime> FileEntry::modified() const {
    // A date-time holds about 100 million days either side of the epoch; a later stamp is a
    // backend fault, not a time to show.
    constexpr qint64 maxSeconds = 100'000'000LL * 86'400LL;
    // Zero and negative stamps count as unknown, so a file without a time does not appear as dated
    // 1970. The upper limit works out at 8,640,000,000,000 seconds; that stamp itself still
    // passes.
    if (modTime <= 0 || modTime > maxSeconds) return std::nullopt;
    // Seconds since the epoch, turned into a date-time in the local time zone.
    QDateTime t = QDateTime::fromSecsSinceEpoch(modTime);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// The binary flag is only passed along: content is filled whatever it says, so a viewer has to
// look at the flag itself.
FilePreview FilePreview::fromJson(JsonView o) {
    return FilePreview{field::text(o, {"content"}), field::whole(o, {"size"}),
                       field::flag(o, {"is_binary"})};
}
