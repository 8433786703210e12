#pragma once
// What every REST service class shares: the path rules, the ways an answer is decoded into
// records, and the raw download that bypasses ApiClient for exported files.
//
// A service holds only `client` and keeps nothing between calls; it catches nothing, so a
// failure reaches the page that started the action.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QThread>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "core/parallel_chunks.h"
#include "models/json_readers.h"
#include "models/remote_file.h"
#include "models/shared_texts.h"

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// "/workspaces/{ws}" + suffix, the id encoded as one segment.
QString _workspacePath(const QString& ws, const QString& suffix = QString());
// "/workspaces/{ws}/servers/{sid}" + suffix, both ids encoded as one segment each.
QString _serverPath(const QString& ws, const QString& sid, const QString& suffix = QString());
// The REST base URL without trailing "/" followed by `path`.
QString _apiUrl(const QString& path);
// "Authorization: Bearer <token>" when a token is held; nothing otherwise. No Content-Type.
HeaderList _authHeaders();

// One GET with the bearer token only: no renewal on 401, no time limit. 200 gives the body;
// any other status fails with ApiException "下载失败 (HTTP n)".
QCoro::Task<RemoteFile> _downloadRaw(QString path, QString name,
                                     std::optional<QueryMap> query = std::nullopt);

// One id as one percent-encoded segment; every id reaches a path through here. An empty id,
// "." or ".." would be dropped or resolved as a dot segment and send the request to another
// resource, so those throw InvalidIdError before anything is sent.
QString seg(const QString& value);

namespace decode {

// A JSON array of objects only, or null (an empty list); anything else throws DecodeError.
void requireStrictList(JsonView reply);
[[noreturn]] void failNonObjectElement();
// A JSON object; anything else throws DecodeError.
void requireObject(JsonView reply);

template <class T>
QList<T> strictList(JsonView reply) {
    requireStrictList(reply);
    QList<T> out;
    if (reply.is_null()) return out;
    const SharedTexts shared;
    out.reserve(qsizetype(reply.size()));
    for (const JsonView e : reply) out.append(models::readRecord<T>(e));
    return out;
}

template <class T>
QList<T> lenientList(JsonView reply) {
    // asMapList's elements, read in place rather than copied first.
    QList<T> out;
    if (!reply.is_array()) return out;
    const SharedTexts shared;
    out.reserve(qsizetype(reply.size()));
    for (const JsonView e : reply)
        if (e.is_object()) out.append(models::readRecord<T>(e));
    return out;
}

template <class T>
T strictObject(JsonView reply) {
    requireObject(reply);
    return models::readRecord<T>(reply);
}

// What a list makes of an element that is no object: the whole answer fails (strict), or the
// element is passed over (lenient).
enum class NonObjects { Fail, Skip };

// The records of a run of list elements, and what went wrong in it: an element that is no
// object, or the first record that failed to read (later ones are not read).
template <class T>
struct RecordRun {
    QList<T> records;
    bool nonObject = false;
    std::exception_ptr failed;
    NonObjects nonObjects = NonObjects::Fail;

    void take(JsonView e) {
        // Every element must be an object before any record counts, as in strictList(JsonView).
        if (!e.is_object()) {
            nonObject = nonObjects == NonObjects::Fail;
            return;
        }
        if (nonObject || failed) return;
        try {
            records.append(models::readRecord<T>(e));
        } catch (...) {
            failed = std::current_exception();
        }
    }
};

// Array answers of at least this many bytes are read by several threads at once, a run of
// elements each. Tests lower it.
inline qsizetype parallelReadBytes = 1024 * 1024;
// Fewer elements than this per thread are not worth the hand-over.
inline constexpr qsizetype kElementsPerRun = 256;
// A run's room for its records is at least this big: room of a megabyte or more gets a mapping
// of its own (the allocator's limit the client sets at its start), given back whole once the
// runs are joined, where smaller room would stay behind as a hole in the worker's heap.
inline constexpr qsizetype kRunRoomBytes = 1024 * 1024;
// A run gives its read text back a megabyte or so at a time. Tests lower it.
inline qsizetype givenBackBytes = 1024 * 1024;

// Gives the whole pages inside [begin, end) back to the system where it allows that: text that
// has been read and is read no more. The bytes there may read as zeros afterwards.
void giveBackPages(const char* begin, const char* end);

// The runs of a big array answer, each parsed and read on its own thread. No value when the
// answer is small, or is anything but an array of well-formed values: the sequential reader
// settles those, errors included, from the body as it arrived. A body no one else holds is
// given back as its runs are read, so that it does not lie beside all of its records.
template <class T>
std::optional<std::vector<RecordRun<T>>> readRunsInParallel(
    HttpAnswer& answer, NonObjects nonObjects = NonObjects::Fail) {
    if (answer.body.size() < parallelReadBytes || !ApiClient::_readsAsUtf8Json(answer))
        return std::nullopt;
    const char* begin = answer.body.constData();
    const std::optional<std::vector<JsonSpan>> spans =
        arrayElementSpans(begin, begin + answer.body.size());
    if (!spans) return std::nullopt;
    const qsizetype threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    const int count = int(std::min(threads, qsizetype(spans->size()) / kElementsPerRun));
    if (count < 2) return std::nullopt;
    const char* const end = begin + answer.body.size();
    const auto runOf = [&](int r) {
        return std::pair(spans->size() * size_t(r) / size_t(count),
                         spans->size() * size_t(r + 1) / size_t(count));
    };
    // The bytes after an element are the answer's own, read in place but for the end.
    const auto parse = [&](ParsedJson& element, size_t i) {
        const auto [first, last] = (*spans)[i];
        return element.parse(first, last, end - last >= kJsonReadPadding);
    };
    // A body given back as it is read is parsed through once first, so that no run fails
    // after a part of it is gone; one that someone else holds is read in one go.
    const bool giveBack = answer.body.isDetached();
    std::vector<char> unparsed(static_cast<size_t>(count), 0);
    if (giveBack) {
        runChunks(count, [&](int r) {
            ParsedJson element;
            for (size_t i = runOf(r).first; i < runOf(r).second; ++i) {
                if (!parse(element, i)) {
                    unparsed[size_t(r)] = 1;
                    return;
                }
            }
        });
        if (std::find(unparsed.begin(), unparsed.end(), 1) != unparsed.end()) return std::nullopt;
    }
    std::vector<RecordRun<T>> runs(static_cast<size_t>(count));
    runChunks(count, [&](int r) {
        const auto [from, to] = runOf(r);
        ParsedJson element;
        const SharedTexts shared;
        // Room for the whole run up front: a list that grows holds its old and new room at once.
        const qsizetype least = kRunRoomBytes / qsizetype(sizeof(T)) + 1;
        runs[size_t(r)].records.reserve(std::max(qsizetype(to - from), least));
        runs[size_t(r)].nonObjects = nonObjects;
        // Only this run's own text is given back, and not where the run before may still read
        // its last element's padding.
        const char* const own = std::min((*spans)[from].first + kJsonReadPadding, end);
        const char* given = own;
        for (size_t i = from; i < to; ++i) {
            if (!parse(element, i)) {
                unparsed[size_t(r)] = 1;
                return;
            }
            runs[size_t(r)].take(element.root());
            const char* const read = (*spans)[i].second;
            if (giveBack && read - given >= givenBackBytes) {
                giveBackPages(given, read);
                given = read;
            }
        }
    });
    if (std::find(unparsed.begin(), unparsed.end(), 1) != unparsed.end()) return std::nullopt;
    return runs;
}

// The records of all runs in order, or the failure that reading them in one pass would have
// thrown first.
template <class T>
QList<T> joinRuns(std::vector<RecordRun<T>> runs) {
    for (const RecordRun<T>& run : runs)
        if (run.nonObject) failNonObjectElement();
    for (const RecordRun<T>& run : runs)
        if (run.failed) std::rethrow_exception(run.failed);
    if (runs.size() == 1) return std::move(runs.front().records);
    QList<T> out;
    qsizetype total = 0;
    for (const RecordRun<T>& run : runs) total += run.records.size();
    out.reserve(total);
    // Each run's room goes as soon as its records are moved: never all of it beside the list.
    for (RecordRun<T>& run : runs) {
        out.append(std::move(run.records));
        run.records = QList<T>();
    }
    return out;
}

// The records of a parsed array of objects, in order, read by several threads when it is long:
// a list inside an object answer, which the element readers above cannot take apart. The same
// records, and the first failure, as reading them in order gives.
template <class T>
QList<T> recordsOfArray(JsonView array) {
    const size_t size = array.size();
    const qsizetype threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    const int count = int(std::min(threads, qsizetype(size) / kElementsPerRun));
    if (count < 2) {
        const SharedTexts shared;
        QList<T> out;
        out.reserve(qsizetype(size));
        for (const JsonView e : array) out.append(models::readRecord<T>(e));
        return out;
    }
    const auto runOf = [&](int r) {
        return std::pair(size * size_t(r) / size_t(count), size * size_t(r + 1) / size_t(count));
    };
    // Where each run begins, found in one walk over the elements.
    std::vector<JsonView::Iterator> starts;
    starts.reserve(size_t(count));
    JsonView::Iterator at = array.begin();
    for (size_t i = 0; starts.size() < size_t(count); ++i, ++at)
        if (i == runOf(int(starts.size())).first) starts.push_back(at);
    std::vector<RecordRun<T>> runs(static_cast<size_t>(count));
    runChunks(count, [&](int r) {
        const auto [from, to] = runOf(r);
        const SharedTexts shared;
        RecordRun<T>& run = runs[size_t(r)];
        const qsizetype least = kRunRoomBytes / qsizetype(sizeof(T)) + 1;
        run.records.reserve(std::max(qsizetype(to - from), least));
        JsonView::Iterator element = starts[size_t(r)];
        for (size_t i = from; i < to; ++i, ++element) run.take(*element);
    });
    return joinRuns(std::move(runs));
}

// The list of the answer's value, read element by element straight from the bytes (a big
// array by several threads), so the whole tree never exists at once, nor is kept by the
// worker thread that read it; `readWhole` reads any other answer from its decoded value.
// Releases the body once it is read.
template <class T, class ReadWhole>
QList<T> readListAnswer(HttpAnswer& answer, NonObjects nonObjects, ReadWhole readWhole) {
    std::optional<std::vector<RecordRun<T>>> runs = readRunsInParallel<T>(answer, nonObjects);
    if (!runs) {
        ParsedJson document;
        const JsonView reply = ApiClient::_decodeView(answer, document);
        answer.body = QByteArray();
        return readWhole(reply);
    }
    answer.body = QByteArray();
    return joinRuns(std::move(*runs));
}

// The same records and the same errors as strictList<T>(ApiClient::_decode(answer)).
template <class T>
QList<T> strictList(HttpAnswer& answer) {
    return readListAnswer<T>(answer, NonObjects::Fail,
                             [](JsonView reply) { return strictList<T>(reply); });
}

// The same records and the same errors as lenientList<T>(ApiClient::_decode(answer)).
template <class T>
QList<T> lenientList(HttpAnswer& answer) {
    return readListAnswer<T>(answer, NonObjects::Skip,
                             [](JsonView reply) { return lenientList<T>(reply); });
}

// An object, or null read as {}; any other value throws DecodeError.
Json rawMap(JsonView reply);

template <class T>
T objectOrEmpty(JsonView reply) {
    // rawMap without copying the object.
    if (reply.is_null()) return T::fromJson(Json::object());
    requireObject(reply);
    return models::readRecord<T>(reply);
}

}  // namespace decode

// GET of a strict list of T; a big answer is parsed and read on a worker thread.
template <class T>
QCoro::Task<QList<T>> getStrictList(ApiClient& client, QString path,
                                    std::optional<QueryMap> query = std::nullopt) {
    return client.getRead<QList<T>>(
        std::move(path), [](HttpAnswer& answer) { return decode::strictList<T>(answer); },
        std::move(query));
}

// GET whose decoded value `read` (a plain function of a JsonView, holding no state) turns
// into T; a big answer is parsed and read on a worker thread, where its document is also freed.
template <class T, class Read>
QCoro::Task<T> getDecoded(ApiClient& client, QString path, Read read,
                          std::optional<QueryMap> query = std::nullopt) {
    return client.getRead<T>(
        std::move(path),
        [read = std::move(read)](HttpAnswer& answer) {
            ParsedJson document;
            const JsonView reply = ApiClient::_decodeView(answer, document);
            T value = read(reply);
            answer.body = QByteArray();
            return value;
        },
        std::move(query));
}

// GET of a lenient list of T (elements that are no object are passed over); a big answer is
// read on a worker thread (a big array by several), so a long list costs the window nothing
// to read.
template <class T>
QCoro::Task<QList<T>> getLenientList(ApiClient& client, QString path,
                                     std::optional<QueryMap> query = std::nullopt) {
    return client.getRead<QList<T>>(
        std::move(path), [](HttpAnswer& answer) { return decode::lenientList<T>(answer); },
        std::move(query));
}
