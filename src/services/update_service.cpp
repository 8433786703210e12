#include "services/update_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <limits>

#include "core/api_config.h"
#include "core/gzip_stream.h"
#include "core/private_folder.h"
#include "core/safe_paths.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "platform/process_runner.h"
#include "platform/system_program.h"

#ifndef CORVANE_DEFAULT_HOST
#define CORVANE_DEFAULT_HOST "updates.corvane.example"
#endif

namespace {

constexpr qint64 kReadChunk = 1024 * 1024;

// ---- reading the manifest ----------------------------------------------------------------------

std::optional<qint64> parseDecimal(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

QString textOf(JsonView object, const char* key) {
    const JsonView v = models::member(object, key);
    return v.is_null() ? QString() : textForm(v);
}

// ---- the network -------------------------------------------------------------------------------

// Only http and https: a manifest must not make the client read local files or talk other
// protocols. The parser's strict mode turns a malformed address into a failure, not a guess.
QUrl fetchableUrl(const QString& text, const QString& what) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw UpdateException(QStringLiteral("%1无效：%2").arg(what, url.errorString()));
    }
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        throw UpdateException(QStringLiteral("%1必须是 http 或 https 地址：%2").arg(what, text));
    }
    return url;
}

QNetworkRequest updateRequest(const QUrl& url, bool rawBody) {
    QNetworkRequest request(url);
    // The update source carries no credentials, so a redirect may change host but never
    // downgrade from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // A .gz or .zip body is the file itself: Qt would otherwise inflate a gzip transfer
    // encoding behind our back and the sizes would no longer be the wire's.
    if (rawBody) request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

int stallSeconds() {
    return std::max(1, (UpdateService::stallTimeoutMs + 999) / 1000);
}

// Drives one reply from the coroutine that owns it: waits for the head, hands out the body in
// pieces, and watches two clocks, one for silence (restarted by every sign of life) and one for
// the whole exchange. The reply is aborted and released when the reader goes, so a failure
// thrown anywhere in between never leaves a transfer running.
//
// The waiting coroutine is resumed from the event loop, never inside the reply's own signal,
// and at most once per wait: a reply often signals several times in a row (data, then end).
class ReplyReader : public QObject {
public:
    ReplyReader(QNetworkReply* reply, int stallMs, int totalMs) : _reply(reply) {
        const auto alive = [this] {
            if (_reply && _reply->isFinished()) {
                settle();
            } else if (_stall.isActive()) {
                _stall.start();
            }
            _wake();
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, alive);
        connect(reply, &QNetworkReply::readyRead, this, alive);
        connect(reply, &QNetworkReply::downloadProgress, this, alive);
        connect(reply, &QNetworkReply::finished, this, alive);
        _stall.setSingleShot(true);
        _total.setSingleShot(true);
        connect(&_stall, &QTimer::timeout, this, [this] { _giveUp(stalled); });
        connect(&_total, &QTimer::timeout, this, [this] { _giveUp(expired); });
        if (stallMs > 0) _stall.start(stallMs);
        if (totalMs > 0) _total.start(totalMs);
    }

    ~ReplyReader() override {
        if (!_reply) return;
        _reply->disconnect(this);
        if (!_reply->isFinished()) _reply->abort();
        _reply->deleteLater();
    }

    bool stalled = false;  // the silence clock ran out
    bool expired = false;  // the whole-exchange clock ran out

    std::optional<int> status() const {
        const QVariant v = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!v.isValid()) return std::nullopt;
        return v.toInt();
    }

    std::optional<qint64> announcedLength() const {
        const QVariant v = _reply->header(QNetworkRequest::ContentLengthHeader);
        if (!v.isValid()) return std::nullopt;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < 0) return std::nullopt;
        return n;
    }

    // Resumes once the status line and headers are in, or the exchange ended without them.
    QCoro::Task<> waitForHead() {
        while (!_headIn()) co_await Wait{this};
    }

    // The next piece of the body; empty once the body has ended (successfully or not).
    QCoro::Task<QByteArray> next() {
        while (true) {
            if (_reply->bytesAvailable() > 0) co_return _reply->read(kReadChunk);
            if (_reply->isFinished()) co_return QByteArray();
            co_await Wait{this};
        }
    }

    // Whether the body ended because of an error (after next() returned empty).
    bool failed() const { return stalled || expired || _reply->error() != QNetworkReply::NoError; }
    QString errorString() const { return _reply->errorString(); }

    // Stops the clocks once the answer needs no more waiting.
    void settle() {
        _stall.stop();
        _total.stop();
    }

private:
    struct Wait {
        ReplyReader* reader;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { reader->_waiting = handle; }
        void await_resume() const noexcept {}
    };

    void _wake() {
        if (!_waiting || _resumeQueued) return;
        _resumeQueued = true;
        // Queued on the reader: if it is destroyed first, the call is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                _resumeQueued = false;
                if (auto handle = std::exchange(_waiting, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }

    void _giveUp(bool& flag) {
        if (!_reply || _reply->isFinished()) return;
        flag = true;
        _reply->abort();
        _wake();
    }

    bool _headIn() const {
        if (_reply->isFinished()) return true;
        const std::optional<int> code = status();
        if (!code) return false;
        // A redirect that Qt follows reports its own status first; the head that counts is the
        // one of the last hop.
        const bool followed =
            *code >= 300 && *code < 400 &&
            _reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
        return !followed || _reply->bytesAvailable() > 0;
    }

    QPointer<QNetworkReply> _reply;
    QTimer _stall;
    QTimer _total;
    std::coroutine_handle<> _waiting;
    bool _resumeQueued = false;
};

// One network client per operation, released with it, so nothing outlives the update step.
std::unique_ptr<QNetworkAccessManager> newNetwork() {
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return network;
}

// ---- files -------------------------------------------------------------------------------------

void makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        throw UpdateIoError(
            QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    }
}

QString joinUnder(const QString& folder, const QStringList& segments) {
    return folder + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

QStringList checkedSegments(const QString& path) {
    const std::optional<QStringList> segments = safe_paths::relativeSegments(path);
    if (!segments) throw UpdateException(QStringLiteral("清单中的文件路径不安全：%1").arg(path));
    return *segments;
}

// The per-file address: each segment percent-encoded on its own, so a name can never add a
// path level, a query or a fragment to the request.
QUrl fileUrl(const QString& filesBase, const QStringList& segments) {
    QByteArray encoded = QUrl(filesBase, QUrl::StrictMode).toEncoded();
    for (const QString& segment : segments)
        encoded.append('/').append(QUrl::toPercentEncoding(segment));
    encoded.append(".gz");
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

}  // namespace

// ---- manifest ----------------------------------------------------------------------------------

std::optional<qint64> UpdateFile::_intOrNull(JsonView value) {
    if (value.is_null()) return std::nullopt;
    if (value.type() == Json::value_t::number_integer ||
        value.type() == Json::value_t::number_unsigned) {
        if (value.type() == Json::value_t::number_unsigned &&
            value.unsignedInteger() > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return value.integer();
    }
    return parseDecimal(textForm(value));
}

std::optional<UpdateFile> UpdateFile::tryParse(JsonView value) {
    if (!value.is_object()) return std::nullopt;
    UpdateFile file;
    file.path = textOf(value, "path").trimmed();
    file.sha256 = textOf(value, "sha256").trimmed().toLower();
    const std::optional<qint64> size = _intOrNull(models::member(value, "size"));
    const std::optional<qint64> packed = _intOrNull(models::member(value, "packed"));
    if (file.path.isEmpty() || !safe_paths::isSafeRelativePath(file.path)) return std::nullopt;
    if (file.sha256.isEmpty()) return std::nullopt;
    if (!size || *size < 0 || !packed || *packed < 0) return std::nullopt;
    file.size = *size;
    file.packed = *packed;
    return file;
}

UpdateInfo UpdateInfo::fromJson(JsonView object) {
    UpdateInfo info;
    info.version = textOf(object, "version");
    info.url = textOf(object, "url");
    info.sha256 = textOf(object, "sha256");
    info.notes = textOf(object, "notes");
    info.size = UpdateFile::_intOrNull(models::member(object, "size")).value_or(0);
    info.filesBase = stripTrailingSlashes(textOf(object, "files_base").trimmed());
    const JsonView files = models::member(object, "files");
    if (files.is_array()) {
        for (const JsonView element : files) {
            // A manifest that names a path outside the installation is not to be trusted with
            // anything, the package included.
            const QString path =
                element.is_object() ? textOf(element, "path").trimmed() : QString();
            if (!path.isEmpty() && !safe_paths::isSafeRelativePath(path)) {
                info.unsafePath = path;
                info.files.clear();
                break;
            }
            std::optional<UpdateFile> file = UpdateFile::tryParse(element);
            // One bad entry makes the whole list untrustworthy; the full package still works.
            if (!file) {
                info.files.clear();
                break;
            }
            info.files.append(std::move(*file));
        }
    }
    return info;
}

qint64 DeltaPlan::changedBytes() const {
    // The sizes come from the manifest: a sum past the range stays at its end (and so is never
    // worth a per-file download) instead of overflowing.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    qint64 sum = 0;
    for (const UpdateFile& file : changed) {
        if (file.packed > most - sum) return most;
        sum += std::max<qint64>(file.packed, 0);
    }
    return sum;
}

// ---- source and check --------------------------------------------------------------------------

QString UpdateService::defaultBaseUrl() {
    return QStringLiteral("https://" CORVANE_DEFAULT_HOST "/downloads");
}

QString UpdateService::resolveBaseUrl() {
    const QString configured = stripTrailingSlashes(ApiConfig::updateBaseUrl.trimmed());
    return configured.isEmpty() ? defaultBaseUrl() : configured;
}

QList<qint64> UpdateService::_versionSegments(const QString& text) {
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1Char('v')) || rest.startsWith(QLatin1Char('V'))) rest.remove(0, 1);
    QList<qint64> segments;
    for (const QString& piece : rest.split(QLatin1Char('.')))
        segments.append(parseDecimal(piece).value_or(0));
    return segments;
}

int UpdateService::compareVersions(const QString& version) {
    const QList<qint64> given = _versionSegments(version);
    const QList<qint64> current = _versionSegments(appVersion());
    const qsizetype n = std::max(given.size(), current.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 a = i < given.size() ? given[i] : 0;
        const qint64 b = i < current.size() ? current[i] : 0;
        if (a == b) continue;
        // The difference, kept inside an int; only its sign matters to callers.
        const long double diff = static_cast<long double>(a) - static_cast<long double>(b);
        return int(std::clamp<long double>(diff, std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max()));
    }
    return 0;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdate() {
    const QString base = resolveBaseUrl();
    if (base.isEmpty()) {
        throw UpdateException(QStringLiteral("未配置更新源，请在「设置 → 更新」里填写更新地址。"));
    }
    const QUrl url =
        fetchableUrl(base + QStringLiteral("/version.json"), QStringLiteral("更新地址"));

    const auto network = newNetwork();
    ReplyReader reader(network->get(updateRequest(url, false)), 0, manifestTimeoutMs);
    co_await reader.waitForHead();
    const auto connectFailure = [&reader] {
        const QString reason =
            reader.expired
                ? QStringLiteral("请求超时（%1 秒）").arg((manifestTimeoutMs + 999) / 1000)
                : reader.errorString();
        return UpdateException(QStringLiteral("连接更新源失败：%1").arg(reason));
    };
    const std::optional<int> status = reader.status();
    if (!status || reader.expired) throw connectFailure();
    if (*status == 404) co_return std::nullopt;
    if (*status != 200) throw UpdateException(QStringLiteral("更新源返回 HTTP %1").arg(*status));

    QByteArray body;
    while (true) {
        const QByteArray chunk = co_await reader.next();
        if (chunk.isEmpty()) break;
        body.append(chunk);
        if (body.size() > maxManifestBytes) {
            throw UpdateException(
                QStringLiteral("更新清单超过 %1 字节，已放弃读取").arg(maxManifestBytes));
        }
    }
    if (reader.failed()) throw connectFailure();
    reader.settle();

    // The parser rejects malformed UTF-8 as well as malformed JSON; the tree parser's error
    // for such a text goes up as is.
    ParsedJson document;
    const JsonView manifest =
        document.parse(body) ? document.root() : document.hold(parseJson(body));
    if (!manifest.is_object()) co_return std::nullopt;
    UpdateInfo info = UpdateInfo::fromJson(manifest);
    if (info.version.isEmpty() || info.url.isEmpty() || compareVersions(info.version) <= 0)
        co_return std::nullopt;
    co_return info;
}

// ---- digests -----------------------------------------------------------------------------------

QString UpdateService::extractSha256(const QByteArray& output) {
    static const QRegularExpression _hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QByteArray& line : output.split('\n')) {
        QString candidate = QString::fromLatin1(line).trimmed();
        candidate.remove(blanks);
        if (_hex64.match(candidate).hasMatch()) return candidate.toLower();
    }
    throw UpdateException(QStringLiteral("无法从 certutil 输出中解析 SHA256"));
}

QCoro::Task<QString> UpdateService::sha256(QString file) {
    if (hasher == Hasher::inProcess) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            throw UpdateIoError(QStringLiteral("无法读取 %1：%2")
                                    .arg(QDir::toNativeSeparators(file), in.errorString()));
        }
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&in)) {
            throw UpdateIoError(QStringLiteral("无法读取 %1：%2")
                                    .arg(QDir::toNativeSeparators(file), in.errorString()));
        }
        co_return QString::fromLatin1(hash.result().toHex());
    }

    const QString program = systemTool(QStringLiteral("certutil.exe"));
    // Built outside the co_await: g++ 12 cannot keep an initializer list alive across it.
    QStringList args;
    args << QStringLiteral("-hashfile") << QDir::toNativeSeparators(file)
         << QStringLiteral("SHA256");
    // Named before it is awaited: g++ 12 mishandles argument temporaries of a co_await that
    // initializes a declaration.
    auto running = ProcessRunner::instance().run(program, args);
    const ProcessResult result = co_await std::move(running);
    if (!result.started) {
        throw UpdateIoError(QStringLiteral("无法启动 %1").arg(QDir::toNativeSeparators(program)));
    }
    if (result.exitCode != 0) {
        throw UpdateException(QStringLiteral("certutil 计算失败（exit %1）").arg(result.exitCode));
    }
    co_return extractSha256(result.stdOut);
}

QCoro::Task<> UpdateService::verifySha256(QString file, QString expected) {
    const QString want = expected.trimmed().toLower();
    QString actual;
    actual = co_await sha256(file);
    if (want.isEmpty() || actual != want) throw UpdateException(QStringLiteral("SHA256 mismatch"));
}

QString UpdateService::systemTool(const QString& exe) {
    const QString path = systemProgramPath(exe);
    if (!path.isEmpty()) return path;
#ifdef Q_OS_WIN
    return qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows")) +
           QStringLiteral("\\System32\\") + exe;
#else
    // Only Windows has these tools; elsewhere the bare name fails to start like any absent
    // program, and the failure path shows.
    return exe;
#endif
}

// ---- folders -----------------------------------------------------------------------------------

QString UpdateService::_updatesRoot() {
#ifdef Q_OS_WIN
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    return QDir::cleanPath(local.isEmpty() ? QDir::tempPath() : QDir::fromNativeSeparators(local));
#else
    // The user's own cache, never the shared temporary folder: another local user could plant
    // links there that the package and the scripts would be written through.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache);
#endif
}

QString UpdateService::_updatesDir() {
    return _updatesRoot() + QStringLiteral("/Corvane/updates");
}

void UpdateService::_ensurePrivate(const QString& folder) {
    if (const auto reason = private_folder::ensure(_updatesRoot(), folder))
        throw UpdateIoError(*reason);
}

void UpdateService::_clearForNewFile(const QString& file) {
    _ensurePrivate(QFileInfo(file).absolutePath());
    if (const auto reason = private_folder::clearForNewFile(file)) throw UpdateIoError(*reason);
}

QString UpdateService::packagePath() {
    return _updatesDir() + QStringLiteral("/corvane-update.zip");
}

void UpdateService::discardCreated() {
    _created.removeAll();
}

QString UpdateService::executablePath() {
    const QString path =
        executableOverride.isEmpty() ? QCoreApplication::applicationFilePath() : executableOverride;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString UpdateService::installDir() {
    return QFileInfo(executablePath()).absolutePath();
}

QString UpdateService::stagingDir(const QString& version) {
    return _updatesDir() + QLatin1Char('/') + safe_paths::versionFolderName(version) +
           QStringLiteral("/files");
}

// ---- full package ------------------------------------------------------------------------------

QCoro::Task<QString> UpdateService::download(UpdateInfo info, DownloadProgress onProgress) {
    const QUrl url = fetchableUrl(info.url.trimmed(), QStringLiteral("安装包地址"));
    const QString target = packagePath();
    _clearForNewFile(target);
    const qint64 limit = info.size > 0 ? info.size + sizeMargin : maxUnknownPackageBytes;
    const auto oversized = [&info] {
        return info.size > 0
                   ? UpdateException(QStringLiteral("安装包大于清单所写的 %1 字节").arg(info.size))
                   : UpdateException(
                         QStringLiteral("安装包超过 %1 字节上限").arg(maxUnknownPackageBytes));
    };
    const auto silence = [] {
        return UpdateException(
            QStringLiteral("下载安装包失败：%1 秒内没有收到数据").arg(stallSeconds()));
    };

    const auto network = newNetwork();
    ReplyReader reader(network->get(updateRequest(url, true)), stallTimeoutMs, 0);
    co_await reader.waitForHead();
    if (reader.stalled) throw silence();
    const std::optional<int> status = reader.status();
    if (!status) throw TransportError(reader.errorString());
    if (*status != 200)
        throw UpdateException(QStringLiteral("Download failed: HTTP %1").arg(*status));
    const std::optional<qint64> announced = reader.announcedLength();
    if (announced && *announced > limit) throw oversized();

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        throw UpdateIoError(QStringLiteral("无法写入 %1：%2")
                                .arg(QDir::toNativeSeparators(target), out.errorString()));
    }
    qint64 received = 0;
    while (true) {
        const QByteArray chunk = co_await reader.next();
        if (chunk.isEmpty()) break;
        received += chunk.size();
        if (received > limit) throw oversized();
        if (out.write(chunk) != chunk.size()) {
            throw UpdateIoError(QStringLiteral("无法写入 %1：%2")
                                    .arg(QDir::toNativeSeparators(target), out.errorString()));
        }
        if (onProgress) onProgress(received, announced);
    }
    if (reader.stalled) throw silence();
    if (reader.failed()) throw TransportError(reader.errorString());
    reader.settle();
    if (!out.commit()) {
        throw UpdateIoError(QStringLiteral("无法写入 %1：%2")
                                .arg(QDir::toNativeSeparators(target), out.errorString()));
    }
    _created.add(_updatesRoot(), target, private_folder::Removal::file);
    co_return target;
}

// ---- per-file path -----------------------------------------------------------------------------

QCoro::Task<DeltaPlan> UpdateService::planDelta(UpdateInfo info) {
    const QString root = installDir();
    DeltaPlan plan;
    for (const UpdateFile& entry : info.files) {
        const QString local = joinUnder(root, checkedSegments(entry.path));
        const QFileInfo fi(local);
        bool unchanged = false;
        if (fi.isFile() && fi.size() == entry.size) {
            bool hashFailed = false;
            QString actual;
            try {
                actual = co_await sha256(local);
            } catch (const UpdateException&) {
                // certutil ran but gave no digest: treat the file as one to replace.
                hashFailed = true;
            }
            unchanged = !hashFailed && actual == entry.sha256;
        }
        if (!unchanged) plan.changed.append(entry);
    }
    co_return plan;
}

bool UpdateService::deltaWorthwhile(const UpdateInfo& info, const DeltaPlan& plan) {
    if (!info.canDelta() || plan.changed.isEmpty()) return false;
    if (info.size <= 0) return true;
    return double(plan.changedBytes()) <= 0.8 * double(info.size);
}

QCoro::Task<QString> UpdateService::downloadDelta(UpdateInfo info, DeltaPlan plan,
                                                  DeltaProgress onProgress) {
    if (plan.changed.isEmpty()) throw UpdateException(QStringLiteral("没有需要下载的文件"));
    fetchableUrl(info.filesBase, QStringLiteral("增量文件地址"));

    const QString root = _updatesRoot();
    const QString updates = _updatesDir();
    const QString staging = stagingDir(info.version);
    const QString versionFolder = QFileInfo(staging).absolutePath();
    const bool makesVersionFolder = !QFileInfo::exists(versionFolder);
    _ensurePrivate(versionFolder);
    if (makesVersionFolder) _created.add(root, versionFolder, private_folder::Removal::emptyFolder);
    // Deleting a whole tree is only ever done to a folder we can prove is ours: the version
    // folder, checked above, and the staging folder by its name in it (a link planted there
    // is taken away below, never resolved).
    if (!safe_paths::isInside(versionFolder, updates)) {
        throw UpdateException(QStringLiteral("暂存文件夹不在更新文件夹内：%1")
                                  .arg(QDir::toNativeSeparators(staging)));
    }
    // An earlier attempt's tree goes without following any link in it: a link there, even in
    // place of the staging folder itself, is removed as a link.
    if (!private_folder::remove(root, staging, private_folder::Removal::tree)) {
        throw UpdateIoError(
            QStringLiteral("无法清空暂存文件夹 %1").arg(QDir::toNativeSeparators(staging)));
    }
    _ensurePrivate(staging);
    _created.add(root, staging, private_folder::Removal::tree);

    const qint64 total = plan.changedBytes();
    const int count = int(plan.changed.size());
    qint64 received = 0;
    const auto network = newNetwork();

    for (int done = 0; done < count; ++done) {
        const UpdateFile& entry = plan.changed[done];
        const QStringList segments = checkedSegments(entry.path);
        const QString failedLead = QStringLiteral("下载 %1 失败：").arg(entry.path);
        const qint64 packedLimit = entry.packed + sizeMargin;
        const auto oversized = [&] {
            return UpdateException(
                failedLead + QStringLiteral("压缩文件大于清单所写的 %1 字节").arg(entry.packed));
        };

        ReplyReader reader(network->get(updateRequest(fileUrl(info.filesBase, segments), true)),
                           stallTimeoutMs, 0);
        co_await reader.waitForHead();
        if (reader.stalled) {
            throw UpdateException(failedLead +
                                  QStringLiteral("%1 秒内没有收到响应").arg(stallSeconds()));
        }
        const std::optional<int> status = reader.status();
        if (!status) throw UpdateException(failedLead + reader.errorString());
        if (*status != 200)
            throw UpdateException(failedLead + QStringLiteral("HTTP %1").arg(*status));
        const std::optional<qint64> announced = reader.announcedLength();
        if (announced && *announced > packedLimit) throw oversized();

        // Inflated while it arrives, never past the manifest's size: a tiny body that would
        // inflate to gigabytes stops at the first byte too many.
        GzipInflater inflater(entry.size);
        const auto inflateFailure = [&]() -> UpdateException {
            if (inflater.status() == GzipInflater::Status::TooLarge) {
                return UpdateException(QStringLiteral("%1 大小不符：解压后超过 %2，清单写 %2")
                                           .arg(entry.path, QString::number(entry.size)));
            }
            return UpdateException(
                QStringLiteral("%1 解压失败：%2").arg(entry.path, inflater.errorString()));
        };
        qint64 bodyBytes = 0;
        while (true) {
            const QByteArray chunk = co_await reader.next();
            if (chunk.isEmpty()) break;
            bodyBytes += chunk.size();
            if (bodyBytes > packedLimit) throw oversized();
            received += chunk.size();
            if (onProgress) onProgress(received, total, done, count);
            if (inflater.feed(chunk) != GzipInflater::Status::Ok) throw inflateFailure();
        }
        if (reader.stalled) {
            throw UpdateException(failedLead +
                                  QStringLiteral("%1 秒内没有收到数据").arg(stallSeconds()));
        }
        if (reader.failed()) throw TransportError(reader.errorString());
        reader.settle();
        if (inflater.finish() != GzipInflater::Status::Ok) throw inflateFailure();
        const QByteArray content = inflater.takeOutput();
        if (content.size() != entry.size) {
            throw UpdateException(
                QStringLiteral("%1 大小不符：解压后 %2，清单写 %3")
                    .arg(entry.path, QString::number(content.size()), QString::number(entry.size)));
        }

        const QString target = joinUnder(staging, segments);
        _clearForNewFile(target);
        if (!safe_paths::isInside(target, staging)) {
            throw UpdateException(QStringLiteral("清单中的文件路径不安全：%1").arg(entry.path));
        }
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
            !out.commit()) {
            throw UpdateIoError(QStringLiteral("无法写入 %1：%2")
                                    .arg(QDir::toNativeSeparators(target), out.errorString()));
        }

        std::exception_ptr hashError;
        QString actual;
        try {
            actual = co_await sha256(target);
        } catch (...) {
            hashError = std::current_exception();
        }
        // The staging folder only ever holds files that passed their check.
        if (hashError || actual != entry.sha256)
            private_folder::remove(root, target, private_folder::Removal::file);
        if (hashError) std::rethrow_exception(hashError);
        if (actual != entry.sha256)
            throw UpdateException(QStringLiteral("%1 校验失败").arg(entry.path));

        if (onProgress) onProgress(received, total, done + 1, count);
    }
    co_return staging;
}
