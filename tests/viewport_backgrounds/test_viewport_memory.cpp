// A styled text area, shown and deleted over and over, leaves nothing behind in the heap.
#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

#include "theme/viewport_backgrounds.h"

namespace {

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr int kAreas = 300;
// Kept between two areas, so that each area is made at an address of its own, as the areas of
// a page opened all day are.
constexpr size_t kSpacer = 512;

// Bytes the heap holds after `kAreas` areas were made, painted and deleted, less the spacers.
size_t leftBehindByAreas(const std::function<QAbstractScrollArea*()>& makeArea) {
    std::vector<std::unique_ptr<char[]>> spacers;
    spacers.reserve(kAreas);
    const auto once = [&] {
        std::unique_ptr<QAbstractScrollArea> area(makeArea());
        area->resize(240, 120);
        (void)area->grab();  // paints the area and its viewport
        spacers.push_back(std::make_unique<char[]>(kSpacer));
    };
    // The first areas fill caches that stay (fonts, the parsed style sheet).
    for (int i = 0; i < 5; ++i) once();
    const size_t before = heapInUse();
    for (int i = 0; i < kAreas; ++i) once();
    const size_t after = heapInUse();
    const size_t spacerBytes = kAreas * (kSpacer + 16);  // each with its allocator header
    return after > before + spacerBytes ? after - before - spacerBytes : 0;
}

}  // namespace

class TestViewportMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qApp->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background-color: #1b2230; color: #e6e9ef; border: 1px solid"
            " #2c3546; border-radius: 10px; padding: 6px; }\n"));
        paintViewportsWithoutStyleCache(*qApp);
    }

    void styledAreasLeaveNothingBehind_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("text area under the application's rule") << 0;
        QTest::newRow("text area with a rule of its own") << 1;
    }

    void styledAreasLeaveNothingBehind() {
        QFETCH(int, kind);
        const size_t left = leftBehindByAreas([kind]() -> QAbstractScrollArea* {
            auto* edit = new QPlainTextEdit(QStringLiteral("状态正常"));
            if (kind == 1)
                edit->setStyleSheet(QStringLiteral(
                    "QPlainTextEdit { background: #070B13; border: 1px solid #1C2A3D;"
                    " border-radius: 10px; padding: 8px; }"));
            return edit;
        });
        // Each area used to leave its viewport's entries in the style's cache, about 400 bytes;
        // some 50 bytes an area stay for reasons of Qt's own, whether or not the mark is taken.
        QVERIFY2(
            left < kAreas * 120,
            qPrintable(QStringLiteral("%1 bytes left behind by %2 areas").arg(left).arg(kAreas)));
    }
};

QTEST_MAIN(TestViewportMemory)
#include "test_viewport_memory.moc"
