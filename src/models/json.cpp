#include "models/json.h"

#include <QByteArray>

Json parseJson(const QByteArray& bytes) {
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

QByteArray dumpJson(const Json& value) {
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(text.data(), qsizetype(text.size()));
}
