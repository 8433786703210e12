#pragma once
// Inflating gzip data as it arrives, with a hard ceiling on the output.
//
// A compressed download is fed chunk by chunk, so a small body that would inflate to gigabytes
// (a gzip bomb) is stopped at the ceiling instead of exhausting memory. qUncompress cannot be
// used: it reads zlib's own framing, not gzip's.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

class GzipInflater {
public:
    enum class Status {
        Ok,        // everything fed so far was valid
        Corrupt,   // not gzip, damaged, or (after finish) cut short
        TooLarge,  // the output would pass the ceiling
    };

    // `maxOutput`: the most bytes the whole stream may inflate to.
    explicit GzipInflater(qint64 maxOutput);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Inflates the next piece of the compressed stream. Once a call fails, the inflater stays
    // failed and ignores further input.
    Status feed(QByteArrayView chunk);
    // Ends the stream: Corrupt when it stopped in the middle of a member (or had none).
    Status finish();

    Status status() const { return _status; }
    // zlib's reason for Corrupt, in its own words.
    QString errorString() const { return _error; }
    // The inflated bytes so far.
    const QByteArray& output() const { return _out; }
    QByteArray takeOutput() { return std::exchange(_out, {}); }

private:
    Status _fail(Status status, const QString& reason);

    struct Stream;
    std::unique_ptr<Stream> _z;
    qint64 _max;
    QByteArray _out;
    Status _status = Status::Ok;
    QString _error;
    bool _inMember = false;   // between a member's header and its trailer
    bool _sawMember = false;  // at least one member ended cleanly
};

// The whole of `data` inflated in one go, with the same ceiling and outcomes.
struct GunzipResult {
    GzipInflater::Status status;
    QByteArray data;
    QString error;
};
GunzipResult gunzip(QByteArrayView data, qint64 maxOutput);
