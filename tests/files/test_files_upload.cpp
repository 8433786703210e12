// A large upload is streamed from disk: the client's memory stays far below the file's size.
// The stand-in runs in a child process here, so what it keeps of the body is not ours.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "core/api_config.h"
#include "files_fixture.h"

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when unreadable.
qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// Starts the peak resident size afresh from the current one, where the kernel allows it.
bool resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

class TestFilesUpload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void fiftyMegabytesStreamFromDisk() {
        QProcess sink;
        sink.start(QStringLiteral(FILES_UPLOAD_SINK), {});
        QVERIFY(sink.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(sink.canReadLine(), 20000);
        const QByteArray first = sink.readLine().trimmed();
        QVERIFY(first.startsWith("BASE "));
        const TempProfile profile;
        ApiConfig::baseUrl = QString::fromUtf8(first.mid(5));

        constexpr qint64 size = 50LL * 1024 * 1024;
        QTemporaryDir scratch;
        const QString local = scratch.filePath("big.bin");
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray chunk(1024 * 1024, 'z');
            for (qint64 written = 0; written < size; written += chunk.size()) f.write(chunk);
        }

        MainWindow window(WindowSpec{"window_bounds", {1280, 800}, {600, 400}, "t"});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new FilesPage(QStringLiteral("w1"), QStringLiteral("s1"), QString());
        window.stack()->push(page, PageTransition::none());
        QTRY_VERIFY(!page->isLoading());

        // The kernel's peak where it can be reset; else samples taken while the upload runs.
        const bool peakKnown = resetPeak();
        const qint64 baseline = statusKb("VmRSS");
        QVERIFY(baseline > 0);
        qint64 sampled = baseline;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { sampled = qMax(sampled, statusKb("VmRSS")); });
        sampler.start(2);

        QTest::mouseClick(page->findChild<KitButton*>(QStringLiteral("filesUpload")),
                          Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = [&]() -> QDialog* {
            for (QDialog* d : page->findChildren<QDialog*>())
                if (d->isVisible() && d->windowTitle() == QStringLiteral("上传文件")) return d;
            return nullptr;
        }()));
        dialog->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(local);
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("确定")) QTest::mouseClick(b, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(sink.canReadLine(), 60000);
        const QByteArray received = sink.readLine().trimmed();
        QVERIFY2(received.startsWith("RECEIVED "), received.constData());
        QVERIFY(received.mid(9).toLongLong() > size);  // the file and its part's headers
        QTRY_VERIFY_WITH_TIMEOUT(
            window.snackBar()->text().startsWith(QStringLiteral("已上传 big.bin")), 20000);
        QCOMPARE(window.snackBar()->text(), QStringLiteral("已上传 big.bin（50.0 MB）"));
        sampler.stop();

        const qint64 peak = peakKnown ? statusKb("VmHWM") : sampled;
        const qint64 grewKb = peak - baseline;
        qInfo("resident size grew by %lld kB during the upload (%s)", grewKb,
              peakKnown ? "kernel peak" : "sampled");
        QVERIFY2(grewKb < 16 * 1024, qPrintable(QString::number(grewKb) + " kB"));

        sink.closeWriteChannel();
        if (!sink.waitForFinished(5000)) sink.kill();
    }
};

QTEST_MAIN(TestFilesUpload)
#include "test_files_upload.moc"
