#pragma once
// Shared set-up of the fuzz targets: one QCoreApplication for the code that expects one, and
// Qt's warnings kept off the fuzzer's output (a fatal message still aborts the run).
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        fprintf(stderr, "qFatal: %s\n", qPrintable(text));
        abort();
    }
}

inline void initialise(int* argc, char*** argv) {
    qInstallMessageHandler(quietMessages);
    // Kept for the whole run; the readers never need its event loop.
    static QCoreApplication* app = new QCoreApplication(*argc, *argv);
    Q_UNUSED(app);
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace fuzz

#define CORVANE_FUZZ_INIT                                          \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { \
        fuzz::initialise(argc, argv);                              \
        return 0;                                                  \
    }
