#pragma once
// The self-update: the manifest of the update source, the downloads and their verification,
// and the hand-over to the updater script.
//
// The update source is a plain HTTP(S) folder, independent of the backend: nothing here goes
// through ApiClient or carries the operator's token. Every manifest value is treated as
// untrusted: only http and https are fetched, every body is bounded by the sizes the manifest
// announces, and a manifest file path can never lead out of the installation or staging folder.
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/created_entries.h"
#include "models/json.h"
#include "models/json_view.h"

// The running version; the update check compares against it and the dialogs show it. The
// build passes the project's version; the fallback keeps a stray build honest.
#ifdef CORVANE_VERSION
inline constexpr char kAppVersion[] = CORVANE_VERSION;
#else
inline constexpr char kAppVersion[] = "1.0.9";
#endif
inline QString appVersion() {
    return QString::fromLatin1(kAppVersion);
}

// The failure of an update step, as a complete sentence for the operator.
class UpdateException : public std::exception {
public:
    explicit UpdateException(QString message)
        : message(std::move(message)), _what(this->message.toStdString()) {}
    const char* what() const noexcept override { return _what.c_str(); }

    QString message;

private:
    std::string _what;
};

// A file or a helper program that the platform would not let us use (cannot create a folder,
// write a file, start certutil). Its text is the platform's reason behind a short Chinese lead.
class UpdateIoError : public std::runtime_error {
public:
    explicit UpdateIoError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// One file of the new version, relative to the installation folder.
struct UpdateFile {
    QString path;    // "/"-separated, checked to stay inside the folder
    QString sha256;  // lower-case hex of the uncompressed file
    qint64 size = 0;
    qint64 packed = 0;  // bytes of the gzip copy that is downloaded

    // No value when the element is not an object or any field is missing or unsafe.
    static std::optional<UpdateFile> tryParse(JsonView value);
    // A whole number as it is; a text holding a decimal whole number; else no value.
    static std::optional<qint64> _intOrNull(JsonView value);
};

// One parsed manifest "version.json".
struct UpdateInfo {
    QString version;
    QString url;
    QString sha256;
    QString notes;
    qint64 size = 0;  // 0 when unknown
    QString filesBase;
    QList<UpdateFile> files;
    // The first file path that would leave the installation folder; such a manifest is not
    // installed at all.
    std::optional<QString> unsafePath;

    static UpdateInfo fromJson(JsonView object);
    // Whether the per-file path is offered at all.
    bool canDelta() const { return !filesBase.isEmpty() && !files.isEmpty(); }
};

// The installed files that are missing or differ from the manifest, in manifest order.
struct DeltaPlan {
    QList<UpdateFile> changed;
    // Compressed bytes the per-file path will download.
    qint64 changedBytes() const;
};

class UpdateService {
public:
    using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> total)>;
    using DeltaProgress =
        std::function<void(qint64 received, qint64 total, int filesDone, int fileCount)>;

    // The whole manifest exchange, body included, is limited to this long.
    static inline int manifestTimeoutMs = 15000;
    // A download that receives nothing for this long (waiting for the head or between two
    // chunks) fails instead of hanging the progress dialog, which cannot be dismissed.
    static inline int stallTimeoutMs = 60000;
    // Slack over the manifest's sizes before a body counts as oversized.
    static inline qint64 sizeMargin = 64 * 1024;
    // Ceilings where the manifest announces no size.
    static inline qint64 maxManifestBytes = 8 * 1024 * 1024;
    static inline qint64 maxUnknownPackageBytes = qint64(4) * 1024 * 1024 * 1024;

    // How file digests are computed: certutil on Windows, QCryptographicHash elsewhere. Tests
    // switch to certutil to drive that path through a recording process runner.
    enum class Hasher { certutil, inProcess };
#ifdef Q_OS_WIN
    static inline Hasher hasher = Hasher::certutil;
#else
    static inline Hasher hasher = Hasher::inProcess;
#endif

    // The full path of the running executable; empty means the real one. Tests point it into
    // a temporary installation.
    static inline QString executableOverride;

    // ---- the source and the check ----
    static QString defaultBaseUrl();
    // ApiConfig::updateBaseUrl trimmed and without trailing "/", or the built-in source.
    static QString resolveBaseUrl();
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdate();
    // Positive when `version` is newer than the application, 0 when equal, negative when older.
    static int compareVersions(const QString& version);
    static QList<qint64> _versionSegments(const QString& text);

    // ---- digests ----
    QCoro::Task<QString> sha256(QString file);
    // The first line of certutil's output that is 64 hex digits once blanks are removed.
    static QString extractSha256(const QByteArray& output);
    // Throws UpdateException "SHA256 mismatch" unless the file's digest equals `expected`
    // (trimmed, any case); an empty `expected` never verifies.
    QCoro::Task<> verifySha256(QString file, QString expected);

    // A program of the system folder by its absolute path on Windows (never found through PATH
    // or the current folder); elsewhere, where these tools do not exist, the bare name.
    static QString systemTool(const QString& exe);

    // ---- folders ----
    // The user's own folder the updates folder lies in: LOCALAPPDATA (else the temporary
    // folder) on Windows, the user's cache folder elsewhere.
    static QString _updatesRoot();
    // "{root}/Corvane/updates" (not created here). Every folder from the root down is made
    // private to the user and checked before use, and no link under it is ever followed.
    static QString _updatesDir();
    // Where the full package is downloaded.
    static QString packagePath();
    // After a failed update: what this service wrote goes (the package, the scripts, the
    // staged files and a version folder it made), and nothing else.
    void discardCreated();
    // Throws UpdateIoError when `folder` (under the root) is not private or cannot be made so.
    static void _ensurePrivate(const QString& folder);
    // The same for the file's folder; a link at the file's place is removed first.
    static void _clearForNewFile(const QString& file);
    // The folder of the running executable.
    static QString installDir();
    static QString executablePath();
    // "{updates}/{version as a plain folder name}/files".
    static QString stagingDir(const QString& version);

    // ---- downloads ----
    // Streams the full package to "{updates}/corvane-update.zip" and returns that file.
    QCoro::Task<QString> download(UpdateInfo info, DownloadProgress onProgress);
    QCoro::Task<DeltaPlan> planDelta(UpdateInfo info);
    // Whether the per-file path saves at least a fifth of the full download.
    static bool deltaWorthwhile(const UpdateInfo& info, const DeltaPlan& plan);
    // Downloads, inflates, checks and stages the changed files; returns the staging folder.
    QCoro::Task<QString> downloadDelta(UpdateInfo info, DeltaPlan plan, DeltaProgress onProgress);

    // ---- hand-over (update_script.cpp) ----
    static QString buildUpdaterBat(const QString& installFolder, const QString& executable,
                                   bool zip, const QString& source);
    QCoro::Task<> launchUpdater(QString packageFile);
    QCoro::Task<> launchStagedUpdater(QString stagingFolder);
    QCoro::Task<> _launch(bool zip, QString source);

private:
    CreatedEntries _created;
};
