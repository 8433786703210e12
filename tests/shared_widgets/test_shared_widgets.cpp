// The clamped text and the flow layout that several pages share.
#include <QFontMetricsF>
#include <QtTest>

#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/flow_layout.h"

namespace {

// A child with a set preferred size, as the pills and tiles laid out in a flow are.
class Block : public QWidget {
public:
    // The preferred size is fixed at construction, so the expected rectangles in the flow tests
    // can be worked out by hand.
    Block(int w, int h, QWidget* parent) : QWidget(parent), _hint(w, h) {}
    QSize sizeHint() const override { return _hint; }

private:
    QSize _hint;
};

}  // namespace

class TestSharedWidgets : public QObject {
    Q_OBJECT
private slots:
    void linesFollowTheBreaksInTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("shown");
        // The text ends in a break and the limit is three. Were that break to open a fourth, empty
        // line, the text would be over the limit and the last row would read "c…" instead of "c".
        QTest::newRow("trailing break adds no line") << "a\nb\nc\n"
                                                     << 3 << QStringList{"a", "b", "c"};
        QTest::newRow("carriage returns dropped") << "a\r\nb\r\n" << 3 << QStringList{"a", "b"};
        QTest::newRow("blank lines kept") << "a\n\nb" << 3 << QStringList{"a", "", "b"};
        // The mark is added to the last line shown and takes no line of its own, so three lines
        // stay visible.
        QTest::newRow("cut after the limit") << "a\nb\nc\nd" << 3 << QStringList{"a", "b", "c…"};
        // The lines are "a", "", "" and "b". The third is blank and more follows it, so the mark
        // stands there alone.
        QTest::newRow("cut on a blank line") << "a\n\n\nb" << 3 << QStringList{"a", "", "…"};
        QTest::newRow("indent kept, trailing blanks not")
            << "  x  \ny" << 2 << QStringList{"  x", "y"};
        QTest::newRow("empty text shows nothing") << "" << 2 << QStringList{};
        // A limit of 0 is treated as 1, and since "b" is cut off the one line carries the mark.
        QTest::newRow("at least one line") << "a\nb" << 0 << QStringList{"a…"};
    }
    void linesFollowTheBreaksInTheText() {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QStringList, shown);
        const ClampedText clamped(text, AppTheme::font(12), AppTheme::textSecondary(), maxLines);
        // At 600 wide none of these short rows should need wrapping, so only the breaks in the
        // text and the limit decide the result.
        QCOMPARE(clamped.shownLines(600), shown);
    }

    void wrappedLinesFitTheirWidth() {
        const QFont font = AppTheme::font(12);
        // A run of one letter has no space to break at, so it has to be split inside the word.
        const ClampedText clamped(QString(300, QLatin1Char('x')), font, AppTheme::rose(), 3);
        const QStringList shown = clamped.shownLines(90);
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.last().endsWith(QStringLiteral("…")));
        const QFontMetricsF metrics(font);
        // The last line is measured with its "…", so room for the mark has to come out of the same
        // 90.
        for (const QString& line : shown) QVERIFY(metrics.horizontalAdvance(line) <= 90);
        QVERIFY(clamped.shownLines(0).isEmpty());
        QCOMPARE(clamped.color(), AppTheme::rose());
        // The accessible name keeps the whole text, however little of it is painted.
        QCOMPARE(clamped.accessibleName().size(), 300);
    }

    void heightFollowsLinesAndLineHeight() {
        const QFont font = AppTheme::font(12);
        const qreal spacing = QFontMetricsF(font).lineSpacing();
        const ClampedText plain(QStringLiteral("a\nb"), font, AppTheme::muted(), 4);
        // The last argument multiplies the line spacing. Rounding up comes once, after the
        // product: with a spacing of 14.2, two lines give 42.6 and so 43, where rounding each line
        // first would give 44.
        const ClampedText airy(QStringLiteral("a\nb"), font, AppTheme::muted(), 4, 1.5);
        QCOMPARE(plain.heightForWidth(300), int(std::ceil(2 * spacing)));
        QCOMPARE(airy.heightForWidth(300), int(std::ceil(2 * spacing * 1.5)));
        // An empty text still keeps one line's room, so rows do not jump.
        const ClampedText empty(QString(), font, AppTheme::muted(), 4);
        QCOMPARE(empty.heightForWidth(300), int(std::ceil(spacing)));
    }

    void theTipIsOptIn() {
        ClampedText text(QStringLiteral("全部内容"), AppTheme::font(12), AppTheme::muted(), 1);
        QVERIFY(text.toolTip().isEmpty());
        // While this attribute is set, the mouse goes to whatever lies beneath the text, so a tip
        // here could not open. Setting the tip therefore has to clear it.
        QVERIFY(text.testAttribute(Qt::WA_TransparentForMouseEvents));
        text.setFullTextTip();
        QCOMPARE(text.toolTip(), QStringLiteral("全部内容"));
        QVERIFY(!text.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void flowWrapsAndCentresRows_data() {
        QTest::addColumn<bool>("alignRight");
        // Expected rectangles in the order the blocks were added. A 20 high block in a 30 high row
        // starts at (30 - 20) / 2 = 5, and the second row starts at 30 + 5 = 35.
        QTest::addColumn<QList<QRect>>("placed");
        // Rows: 50+10+50 = 110 fits in 125, the third block wraps; the first row is 30 high.
        QTest::newRow("left") << false
                              << QList<QRect>{QRect(0, 5, 50, 20), QRect(60, 0, 50, 30),
                                              QRect(0, 35, 50, 20)};
        // Each row is pushed right by its own spare width: 125 - 110 = 15 for the first, 125 - 50
        // = 75 for the second.
        QTest::newRow("right") << true
                               << QList<QRect>{QRect(15, 5, 50, 20), QRect(75, 0, 50, 30),
                                               QRect(75, 35, 50, 20)};
    }
    void flowWrapsAndCentresRows() {
        QFETCH(bool, alignRight);
        QFETCH(QList<QRect>, placed);
        QWidget box;
        // 10 is the gap between neighbours in a row, 5 the gap between rows.
        auto* flow = new FlowLayout(&box, 10, 5, alignRight);
        QList<Block*> blocks{new Block(50, 20, &box), new Block(50, 30, &box),
                             new Block(50, 20, &box)};
        for (Block* b : blocks) flow->addWidget(b);
        box.show();  // children of an unshown widget count as hidden
        QCOMPARE(flow->sizeHint(), QSize(170, 30));  // all on one row
        // Two rows: 30 + 5 + 20 = 55. At 200 all three fit in their 170, which leaves a single row
        // of 30.
        QCOMPARE(flow->heightForWidth(125), 55);
        QCOMPARE(flow->heightForWidth(200), 30);
        // Laid out by hand, so the result does not depend on the size the window system gave the
        // box.
        flow->setGeometry(QRect(0, 0, 125, 55));
        for (int i = 0; i < blocks.size(); ++i) QCOMPARE(blocks[i]->geometry(), placed[i]);
    }

    void flowKeepsWideItemsInsideAndSkipsHiddenOnes() {
        QWidget box;
        auto* flow = new FlowLayout(&box, 10, 5);
        auto* wide = new Block(200, 20, &box);
        auto* hidden = new Block(50, 40, &box);
        auto* next = new Block(50, 20, &box);
        flow->addWidget(wide);
        flow->addWidget(hidden);
        flow->addWidget(next);
        box.show();
        hidden->hide();
        flow->setGeometry(QRect(0, 0, 120, 45));
        // Wider than the row, the block is cut to the 120 there are instead of sticking out.
        QCOMPARE(wide->geometry(), QRect(0, 0, 120, 20));
        // The hidden block takes neither room nor a gap. Were it counted, it would share this row
        // (50 + 10 + 50 = 110 fits in 120) and this block would land at x 60, y 35.
        QCOMPARE(next->geometry(), QRect(0, 25, 50, 20));
        QCOMPARE(flow->heightForWidth(120), 45);
        // Empty: no height at all.
        QWidget emptyBox;
        auto* none = new FlowLayout(&emptyBox);
        QCOMPARE(none->heightForWidth(100), 0);
    }
};

// Supplies the QApplication that widgets need and runs the private slots, each once per row of the
// _data slot named after it.
QTEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
