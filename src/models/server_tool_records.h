#pragma once
// Records of a server's tool tabs: processes, containers, system services and remote files.
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

class ProcessInfo {
public:
    ProcessInfo(qint64 pid, QString name, double cpuPercent, double memMb)
        : pid(pid), name(std::move(name)), cpuPercent(cpuPercent), memMb(memMb) {}
    static ProcessInfo fromJson(JsonView o);

    qint64 pid;
    QString name;
    double cpuPercent;
    double memMb;  // resident memory in megabytes
};

class ContainerPort {
public:
    ContainerPort(qint64 privatePort, qint64 publicPort)
        : privatePort(privatePort), publicPort(publicPort) {}
    static ContainerPort fromJson(JsonView o);

    // "8080→80" for a published port, the private port alone otherwise.
    QString label() const;

    qint64 privatePort;
    qint64 publicPort;
};

class ContainerInfo {
public:
    ContainerInfo(QString id, QString name, QString image, QString state,
                  QList<ContainerPort> ports, double cpuPercent, qint64 memUsage, qint64 memLimit,
                  double memPercent)
        : id(std::move(id)),
          name(std::move(name)),
          image(std::move(image)),
          state(std::move(state)),
          ports(std::move(ports)),
          cpuPercent(cpuPercent),
          memUsage(memUsage),
          memLimit(memLimit),
          memPercent(memPercent) {}
    static ContainerInfo fromJson(JsonView o);

    QString id;
    QString name;
    QString image;
    QString state;
    QList<ContainerPort> ports;
    double cpuPercent;
    qint64 memUsage;  // bytes
    qint64 memLimit;  // bytes
    double memPercent;
};

class ServiceUnit {
public:
    ServiceUnit(QString name, QString activeState, QString subState, QString description)
        : name(std::move(name)),
          activeState(std::move(activeState)),
          subState(std::move(subState)),
          description(std::move(description)) {}
    static ServiceUnit fromJson(JsonView o);

    // Exact comparisons: the states are systemd's own lower-case words.
    bool isActive() const { return activeState == QLatin1String("active"); }
    bool isFailed() const { return activeState == QLatin1String("failed"); }

    QString name;
    QString activeState;
    QString subState;
    QString description;
};

class ServiceStatusResult {
public:
    explicit ServiceStatusResult(QString output) : output(std::move(output)) {}
    static ServiceStatusResult fromJson(JsonView o);

    QString output;
};

// The answer to a start, stop or restart; the page only needs to know that it came.
struct ServiceActionResult {
    static ServiceActionResult fromJson(JsonView o);
};

class LogEntry {
public:
    LogEntry(std::optional<QString> timestamp, QString message)
        : timestamp(std::move(timestamp)), message(std::move(message)) {}
    static LogEntry fromJson(JsonView o);

    std::optional<QString> timestamp;
    QString message;
};

class FileEntry {
public:
    FileEntry(QString name, qint64 size, bool isDir, qint64 modTime, QString permissions)
        : name(std::move(name)),
          size(size),
          isDir(isDir),
          modTime(modTime),
          permissions(std::move(permissions)) {}
    static FileEntry fromJson(JsonView o);

    // Empty for a folder, whatever size the backend reports for it.
    QString sizeText() const;
    // Local time of modTime; no value when unknown or beyond what a date-time can hold.
    std::optional<QDateTime> modified() const;

    QString name;
    qint64 size;  // bytes
    bool isDir;
    qint64 modTime;  // seconds since the epoch, 0 when unknown
    QString permissions;
};

// The content of a remote file for the editor; the file page also makes one from the text it
// has just saved.
class FilePreview {
public:
    FilePreview(QString content, qint64 size, bool isBinary)
        : content(std::move(content)), size(size), isBinary(isBinary) {}
    static FilePreview fromJson(JsonView o);

    QString content;
    qint64 size;
    bool isBinary;
};
