// The small helpers that pages and kit widgets paint and build with.
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/hover_button.h"
#include "widgets/kit_display.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"

namespace {

// A hover button that shows what it was told and counts the repaints it asked for.
class HoverProbe : public HoverButton {
public:
    using HoverButton::HoverButton;
    using HoverButton::isHovered;
    // Counts paint events as they arrive, not calls that ask for one: several requests may merge
    // into one event, so the test compares before and after rather than exact numbers.
    int paints = 0;

protected:
    // Draws nothing on purpose; the count alone is what the hover test reads.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// A server name of 50,000,000 characters, as a backend once sent: words, so wrapping has breaks.
const QString& hugeText() {
    // The phrase is 11 characters long, so 4,545,454 repeats give 49,999,994. Built once and kept
    // static, since every row of the huge-text test reads it.
    static const QString text = QStringLiteral("web-01 数据库 ").repeated(50'000'000 / 11);
    return text;
}

// What the widget lays out and shows, for the huge text or for `text`.
QString shownBy(const QString& kind, const QString& text) {
    // Each branch folds what it measures into one string, so a single comparison of two results
    // covers text and size together. The size hint and label height go in only as 0 or 1.
    const QFont font = AppTheme::font(13);
    if (kind == u"KitText") {
        // Constructed empty and then filled, so this goes through setText;
        // hugeTextsShowAsTheirVisiblePart passes the text to the constructor instead.
        KitText t(QString(), font, Qt::white);
        t.setText(text);
        t.resize(600, 20);
        return t.shownText() + u'|' + QString::number(t.sizeHint().width() > 600) + u'|' +
               t.accessibleName().left(30);
    }
    if (kind.startsWith(u"ClampedText")) {
        // The last character of the kind is the line limit: "ClampedText3" allows 3 lines. A kind
        // without a digit at its end would give -1 here.
        ClampedText t(text, font, Qt::white, kind.back().digitValue());
        return t.shownLines(600).join(u'\n') + u'|' + QString::number(t.heightForWidth(600));
    }
    if (kind == u"plainLabel") {
        std::unique_ptr<QLabel> label(plainLabel(text, font, Qt::white));
        label->setWordWrap(true);
        return label->text().left(100) + u'|' + QString::number(label->heightForWidth(600) > 0);
    }
    // Any kind not matched above ends up here, so a misspelled row name would test singleLine
    // without complaint.
    return singleLine(text).left(100);
}

}  // namespace

class TestWidgetHelpers : public QObject {
    Q_OBJECT

private slots:
    void singleLineTurnsEveryBreakIntoABlank_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The pair \r\n counts as one break and gives one blank, not two.
        QTest::newRow("mixed breaks") << QStringLiteral("line1\r\nline2\nline3\rline4")
                                      << QStringLiteral("line1 line2 line3 line4");
        QTest::newRow("unicode separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
        QTest::newRow("no break") << QStringLiteral("web-01") << QStringLiteral("web-01");
        QTest::newRow("empty") << QString() << QString();
    }

    void singleLineTurnsEveryBreakIntoABlank() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(singleLine(text), shown);
    }

    void mixColor_data() {
        QTest::addColumn<QColor>("from");
        QTest::addColumn<QColor>("to");
        QTest::addColumn<qreal>("t");
        QTest::addColumn<QColor>("mixed");
        const QColor black = QColor::fromRgb(0, 0, 0);
        const QColor white = QColor::fromRgb(255, 255, 255);
        // Same red as the colour it is mixed with, so only alpha moves: halfway from 0 to 255 must
        // give 0.5.
        const QColor clearRed = QColor::fromRgb(255, 0, 0, 0);
        QTest::newRow("start") << black << white << 0.0 << black;
        QTest::newRow("end") << black << white << 1.0 << white;
        // Expected values are built from fractions because 0.5 has no exact 8-bit form (127.5); an
        // 8-bit result would miss it at the precision compared below.
        QTest::newRow("middle") << black << white << 0.5 << QColor::fromRgbF(0.5f, 0.5f, 0.5f);
        QTest::newRow("a quarter")
            << white << black << 0.25 << QColor::fromRgbF(0.75f, 0.75f, 0.75f);
        QTest::newRow("alpha blends too") << clearRed << QColor::fromRgb(255, 0, 0, 255) << 0.5
                                          << QColor::fromRgbF(1.0f, 0.0f, 0.0f, 0.5f);
        QTest::newRow("below the range holds the start") << black << white << -0.5 << black;
        QTest::newRow("above the range holds the end") << black << white << 1.5 << white;
    }
    void mixColor() {
        QFETCH(QColor, from);
        QFETCH(QColor, to);
        QFETCH(qreal, t);
        QFETCH(QColor, mixed);
        // The leading :: is needed: inside the class the plain name finds this slot, not the
        // helper. Comparing rgba64 checks all four channels at 16 bits each.
        QCOMPARE(::mixColor(from, to, t).rgba64(), mixed.rgba64());
    }

    void hairlineRectIsHalfAPixelInside() {
        // A one-pixel pen reaches half a pixel to each side of its path. On 0.5 to 9.5 it fills
        // exactly the outermost columns of a rect 10 wide.
        QCOMPARE(hairlineRect(QRect(0, 0, 10, 4)), QRectF(0.5, 0.5, 9, 3));
    }

    // Painting in bands must leave every pixel as one paint would, whatever the rows per band
    // and the pixel ratio, bands meeting at fractions of a pixel included.
    void paintInBandsPaintsAsOnePaint_data() {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qreal>("ratio");
        for (qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
            const QByteArray at = "@" + QByteArray::number(ratio);
            // The areas start or end on fractions so that edges miss the pixel grid: a top of 2.5
            // at ratio 1.25 lies at device pixel 3.125.
            QTest::newRow("card" + at) << QRectF(3, 2.5, 301, 86.25) << 24 << ratio;
            QTest::newRow("pill" + at) << QRectF(1, 1, 60, 22.5) << 8 << ratio;
            QTest::newRow("one band" + at) << QRectF(0, 0, 40, 40) << 64 << ratio;
        }
    }

    void paintInBandsPaintsAsOnePaint() {
        QFETCH(QRectF, area);
        QFETCH(int, rows);
        QFETCH(qreal, ratio);
        const auto paint = [&](bool inBands) {
            // Sized in device pixels: 310 by 95 at ratio 1.25 rounds to 388 by 119. The largest
            // area ends at 304 by 88.75, so nothing is cut off by the image.
            QImage image((QSizeF(310, 95) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage holds undefined pixels; without the fill the two images could differ
            // where nothing was drawn.
            image.fill(AppTheme::surface());
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            // Pen and brush are translucent so that a pixel painted twice where two bands meet
            // comes out stronger and fails the comparison; opaque colours would hide it.
            p.setPen(QPen(AppTheme::alpha(AppTheme::teal(), 0.35), 1));
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.10));
            // Inset by half the pen's width, so the stroke's outer edge falls on the edge of the
            // area and not beyond it.
            const QRectF box = area.adjusted(0.5, 0.5, -0.5, -0.5);
            const auto draw = [&] { p.drawRoundedRect(box, 11, 11); };
            if (inBands) {
                paintInBands(p, area, draw, rows);
            } else {
                draw();
            }
            return image;
        };
        QCOMPARE(paint(true), paint(false));
    }

    void hoverFollowsEnterAndLeave() {
        HoverProbe button;
        button.resize(40, 20);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // Where the platform puts the pointer is its own affair: start from a known leave.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
        QVERIFY(!button.isHovered());
        // Lets paints still pending from the show and the leave run first; otherwise they could be
        // counted as the answer to the enter.
        QCoreApplication::processEvents();
        const int before = button.paints;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
        QVERIFY(button.isHovered());
        // A requested repaint arrives through the event loop, later than the hover flag, which is
        // checked at once.
        QTRY_VERIFY(button.paints > before);
        const int entered = button.paints;
        QCoreApplication::sendEvent(&button, &leave);
        QVERIFY(!button.isHovered());
        QTRY_VERIFY(button.paints > entered);
    }

    void plainLabelNeverReadsHtml_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << "<b>web-01</b>";
        QTest::newRow("entity") << "a &amp; b";
        QTest::newRow("Chinese") << QStringLiteral("服务器 <i>一</i>");
    }
    void plainLabelNeverReadsHtml() {
        QFETCH(QString, text);
        QWidget parent;
        // Covers both overloads: pixel size with parent and weight, and a ready font without a
        // parent. The parent deletes the first label; the second has no owner and is deleted at
        // the end.
        QLabel* byPixels = plainLabel(text, 13, AppTheme::muted(), &parent, QFont::DemiBold);
        QLabel* byFont = plainLabel(text, AppTheme::font(12), AppTheme::rose());
        for (QLabel* label : {byPixels, byFont}) {
            // The format has to be checked by itself, because a QLabel returns the text it was
            // given whatever way it renders it.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
        }
        QCOMPARE(byPixels->parentWidget(), &parent);
        QCOMPARE(byPixels->font(), AppTheme::font(13, QFont::DemiBold));
        QCOMPARE(byFont->font(), AppTheme::font(12));
        delete byFont;
    }

    // A huge backend text shows exactly as its visible part does; only that part is laid out.
    void hugeTextsShowAsTheirVisiblePart_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qsizetype>("laidOutAtMost");
        QTest::newRow("KitText") << "KitText" << kMaxLineChars + 1;
        QTest::newRow("ClampedText, 1 line") << "ClampedText1" << kMaxLineChars + 1;
        QTest::newRow("ClampedText, 3 lines") << "ClampedText3" << 3 * kMaxLineChars + 1;
        QTest::newRow("plainLabel") << "plainLabel" << kMaxLabelChars + 1;
        QTest::newRow("singleLine") << "singleLine" << kMaxLineChars + 1;
    }
    void hugeTextsShowAsTheirVisiblePart() {
        QFETCH(QString, kind);
        QFETCH(qsizetype, laidOutAtMost);
        // A prefix of the huge text, so equal results mean that nothing past its first 3,000
        // characters affects what is shown.
        const QString head = hugeText().left(3000);
        QCOMPARE(shownBy(kind, hugeText()), shownBy(kind, head));
        const QString& huge = hugeText();
        qsizetype laidOut = 0;
        if (kind == u"KitText") {
            KitText t(huge, AppTheme::font(13), Qt::white);
            laidOut = t.accessibleName().size();
            // Sharing the buffer also shows that the widget made no second copy of some 100 MB of
            // text.
            QVERIFY(t.text().isSharedWith(huge));  // the caller still reads what it gave
        } else if (kind.startsWith(u"ClampedText")) {
            laidOut = ClampedText(huge, AppTheme::font(13), Qt::white, kind.back().digitValue())
                          .text()
                          .size();
        } else if (kind == u"plainLabel") {
            laidOut = std::unique_ptr<QLabel>(plainLabel(huge, 13, Qt::white))->text().size();
        } else {
            laidOut = singleLine(huge).size();
        }
        QVERIFY2(laidOut <= laidOutAtMost, qPrintable(QString::number(laidOut)));
        // The lower bound keeps a widget that drops nearly everything from passing; at most two
        // characters fewer than the limit are accepted.
        QVERIFY(laidOut >= laidOutAtMost - 2);
    }

    void shownPartCutsWholeCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        // One character to the eye but two UTF-16 units, a surrogate pair, and the limit counts
        // units.
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("fits") << "abc" << 3 << "abc";
        // The ellipsis comes on top of the limit: max 3 gives four characters.
        QTest::newRow("cut") << "abcd" << 3 << QStringLiteral("abc…");
        // Four units with the cut after the third, which would split the pair; the whole face
        // goes, leaving two characters and the ellipsis.
        QTest::newRow("pair at the cut") << "ab" + face << 3 << QStringLiteral("ab…");
        QTest::newRow("pair before the cut") << face + "ab" << 3 << face + QStringLiteral("a…");
        QTest::newRow("empty") << "" << 3 << "";
    }
    void shownPartCutsWholeCharacters() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        QCOMPARE(shownPart(text, max), shown);
    }

    void horizontalRuleIsOnePixelOfItsColour() {
        QWidget parent;
        const QColor color = AppTheme::divider();
        QWidget* rule = horizontalRule(color, &parent);
        QCOMPARE(rule->parentWidget(), &parent);
        // Equal minimum and maximum fix the height, so a layout cannot stretch the rule.
        QCOMPARE(rule->minimumHeight(), 1);
        QCOMPARE(rule->maximumHeight(), 1);
        // A plain child widget paints its palette's Window colour only with this flag set; the
        // colour checked next would otherwise not appear.
        QVERIFY(rule->autoFillBackground());
        QCOMPARE(rule->palette().color(QPalette::Window), color);
    }
};

QTEST_MAIN(TestWidgetHelpers)
#include "test_widget_helpers.moc"
