#include "models/errors.h"

QString errorText(const std::exception& e) {
    if (auto api = dynamic_cast<const ApiException*>(&e)) return api->message;
    return QString::fromUtf8(e.what());
}

QString errorText(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}
