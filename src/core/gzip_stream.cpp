#include "core/gzip_stream.h"

#include <algorithm>
#include <zlib.h>

namespace {

constexpr qint64 kStep = 64 * 1024;

}  // namespace

struct GzipInflater::Stream {
    z_stream z{};
    bool ready = false;
    ~Stream() {
        if (ready) inflateEnd(&z);
    }
};

GzipInflater::GzipInflater(qint64 maxOutput)
    : _z(std::make_unique<Stream>()), _max(std::max<qint64>(0, maxOutput)) {
    // 16 + MAX_WBITS: expect the gzip header and trailer, not zlib's.
    if (inflateInit2(&_z->z, 16 + MAX_WBITS) == Z_OK) {
        _z->ready = true;
    } else {
        _fail(Status::Corrupt, QStringLiteral("zlib 初始化失败"));
    }
}

GzipInflater::~GzipInflater() = default;

GzipInflater::Status GzipInflater::_fail(Status status, const QString& reason) {
    _status = status;
    _error = reason;
    return status;
}

GzipInflater::Status GzipInflater::feed(QByteArrayView chunk) {
    if (_status != Status::Ok) return _status;
    z_stream& z = _z->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = uInt(chunk.size());
    while (z.avail_in > 0) {
        _inMember = true;
        // Room for one byte past the ceiling, so an overrun shows without inflating further.
        const qint64 room = std::min(kStep, _max - _out.size() + 1);
        const qsizetype before = _out.size();
        _out.resize(before + room);
        z.next_out = reinterpret_cast<Bytef*>(_out.data() + before);
        z.avail_out = uInt(room);
        const int rc = inflate(&z, Z_NO_FLUSH);
        _out.resize(before + (room - qint64(z.avail_out)));
        if (_out.size() > _max) {
            _out.resize(_max);
            return _fail(Status::TooLarge, QStringLiteral("解压后超过 %1 字节").arg(_max));
        }
        if (rc == Z_STREAM_END) {
            // Concatenated members form one gzip file; whatever follows must be another member.
            _inMember = false;
            _sawMember = true;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_OK) continue;
        // No progress with room on both sides cannot happen on sound input; stop rather than spin.
        if (rc == Z_BUF_ERROR && _out.size() > before) continue;
        const QString reason =
            z.msg ? QString::fromLatin1(z.msg) : QStringLiteral("zlib 错误 %1").arg(rc);
        return _fail(Status::Corrupt, reason);
    }
    return Status::Ok;
}

GzipInflater::Status GzipInflater::finish() {
    if (_status != Status::Ok) return _status;
    if (_inMember) return _fail(Status::Corrupt, QStringLiteral("gzip 数据不完整"));
    if (!_sawMember) return _fail(Status::Corrupt, QStringLiteral("没有 gzip 数据"));
    return Status::Ok;
}

GunzipResult gunzip(QByteArrayView data, qint64 maxOutput) {
    GzipInflater inflater(maxOutput);
    inflater.feed(data);
    const GzipInflater::Status status = inflater.finish();
    return {status, inflater.takeOutput(), inflater.errorString()};
}
