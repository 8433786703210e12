// Backend text as the kit draws it: a direction control shows as its escape in the mark style
// in every one-line text, label, drop-down, clamped text and plain-text place, cut only whole,
// while the text itself (what a page sends) stays as it came.
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QtTest>

#include "models/visible_marks.h"
#include "support/mark_checks.h"
#include "support/shown_holder.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/dialogs.h"
#include "widgets/kit_chooser.h"
#include "widgets/kit_display.h"
#include "widgets/mark_style.h"
#include "widgets/marked_text.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_label.h"
#include "widgets/tinted_pill.h"

using mark_checks::markPixels;

namespace {

// Every mark covers exactly one whole escape, and the text around the marks holds none.
bool marksAreWholeEscapes(const MarkedText& shown) {
    qsizetype at = 0;
    for (const MarkedText::Mark& m : shown.marks()) {
        const QString escape = shown.text().mid(m.start, m.length);
        if (m.length != 6 || !escape.startsWith(QStringLiteral("\\u"))) return false;
        if (shown.text().mid(at, m.start - at).contains(QLatin1Char('\\'))) return false;
        at = m.start + m.length;
    }
    return !shown.text().mid(at).contains(QLatin1Char('\\'));
}

}  // namespace

class TestMarkedText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // ---- the text as shown -------------------------------------------------------------------

    void controlsBecomeMarkedEscapes_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void controlsBecomeMarkedEscapes() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        const MarkedText shown(QStringLiteral("h515-") + control + QStringLiteral("gnp.exe"));
        QCOMPARE(shown.text(), QStringLiteral("h515-") + escape + QStringLiteral("gnp.exe"));
        QCOMPARE(shown.marks(), (QList<MarkedText::Mark>{{5, 6}}));
    }

    // Typed characters are never marks, and a text is marked once: its escapes stay text.
    void typedEscapesStayText() {
        const QString typed = QStringLiteral("h515-\\u202Egnp.exe");
        QVERIFY(!MarkedText(typed).hasMarks());
        QCOMPARE(MarkedText(typed).text(), typed);
        const MarkedText once(QStringLiteral("a\u202Eb\u2067c"));
        QCOMPARE(once.text(), QStringLiteral("a\\u202Eb\\u2067c"));
        QCOMPARE(once.marks(), (QList<MarkedText::Mark>{{1, 6}, {8, 6}}));
        QCOMPARE(MarkedText(once.text()).text(), once.text());
        QVERIFY(!MarkedText(once.text()).hasMarks());
        // Neighbours are marks of their own, each kept or dropped whole.
        QCOMPARE(MarkedText(QStringLiteral("\u202E\u2066")).marks(),
                 (QList<MarkedText::Mark>{{0, 6}, {6, 6}}));
    }

    // Cut at any width, an escape is there whole or gone with the ellipsis.
    void elisionNeverCutsAnEscape() {
        const MarkedText shown(QStringLiteral("web-\u202Egnp.exe-\u2067x\u200F-\u061C-end"));
        const QFontMetricsF fm(AppTheme::font(13));
        const qreal full = fm.horizontalAdvance(shown.text());
        int cutInsideAnEscape = 0;
        for (int width = 0; width <= int(full) + 2; ++width) {
            const MarkedText cut = shown.elided(fm, width);
            QVERIFY2(marksAreWholeEscapes(cut), qPrintable(cut.text()));
            QString kept = cut.text();
            if (kept.endsWith(QChar(0x2026))) kept.chop(1);
            QVERIFY(shown.text().startsWith(kept));
            // The plain text's own cut would have ended inside an escape here.
            const QString plain = fm.elidedText(shown.text(), Qt::ElideRight, width);
            if (plain != cut.text()) ++cutInsideAnEscape;
        }
        QVERIFY(cutInsideAnEscape > 0);
    }

    // What only shows plain text (a notification, a window title) gets the escapes, cut whole.
    void plainPlacesGetEscapesCutWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << QStringLiteral("a\u202Eb") << 8 << QStringLiteral("a\\u202Eb");
        QTest::newRow("escape across the cut goes whole")
            << QStringLiteral("ab\u202Ecd") << 6 << QStringLiteral("ab…");
        QTest::newRow("escape just fits before the ellipsis")
            << QStringLiteral("a\u202Ecd") << 8 << QStringLiteral("a\\u202E…");
        QTest::newRow("typed escape is text")
            << QStringLiteral("a\\u202Ecd") << 6 << QStringLiteral("a\\u20…");
        QTest::newRow("plain text cut as before")
            << QString(10, u'x') << 5 << QString(4, u'x') + QChar(0x2026);
    }
    void plainPlacesGetEscapesCutWhole() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        QCOMPARE(visible_marks::markedCut(text, visible_marks::Marked::directionControls, max),
                 shown);
    }

    // ---- drawn -------------------------------------------------------------------------------

    // Each one-line text of the kit: the escape in its text and accessible name, the mark's
    // colour in its picture; the text itself unchanged.
    void kitTextsDrawTheMark_data() {
        QTest::addColumn<QString>("kind");
        mark_checks::addControlColumns();
        for (const char* kind : {"KitText", "KitPill", "KitTile", "TintedPill", "plainLabel",
                                 "wrapped plainLabel", "ClampedText"}) {
            for (const auto& [label, control, escape] :
                 {std::tuple{"U+202E", u'\u202E', "\\u202E"},
                  std::tuple{"U+2067", u'\u2067', "\\u2067"},
                  std::tuple{"U+200F", u'\u200F', "\\u200F"},
                  std::tuple{"U+061C", u'\u061C', "\\u061C"}}) {
                QTest::addRow("%s %s", kind, label)
                    << QString::fromLatin1(kind) << QString(QChar(control))
                    << QString::fromLatin1(escape);
            }
        }
    }
    void kitTextsDrawTheMark() {
        QFETCH(QString, kind);
        QFETCH(QString, control);
        QFETCH(QString, escape);
        const QString text = QStringLiteral("h515-") + control + QStringLiteral("gnp");
        const QString shown = QStringLiteral("h515-") + escape + QStringLiteral("gnp");
        const QString typed = QStringLiteral("h515-") + escape + QStringLiteral("gnp");
        const auto make = [&kind](const QString& t) -> QWidget* {
            if (kind == "KitText")
                return new KitText(t, AppTheme::font(13), AppTheme::textPrimary());
            if (kind == "KitPill") return new KitPill(t, AppTheme::blue());
            if (kind == "KitTile")
                return new KitTile(KitIcon::Server, QStringLiteral("主机"), t, t, AppTheme::teal());
            if (kind == "TintedPill") {
                auto* pill = new TintedPill(AppTheme::font(12), AppTheme::teal(), 20);
                pill->setText(t);
                return pill;
            }
            if (kind == "ClampedText")
                return new ClampedText(t, AppTheme::font(12.5), AppTheme::textSecondary(), 2);
            QLabel* label = plainLabel(t, 13, AppTheme::textSecondary());
            label->setWordWrap(kind == "wrapped plainLabel");
            return label;
        };
        for (const bool control : {true, false}) {
            QWidget* widget = make(control ? text : typed);
            Shown on(widget, {420, 60});
            // What a screen reader reads: a label's text, another widget's accessible name.
            auto* label = qobject_cast<QLabel*>(widget);
            const QString read = label ? label->text() : widget->accessibleName();
            QVERIFY2(read.contains(shown), qPrintable(read));
            if (control) {
                QVERIFY2(markPixels(widget) > 0, "the escape is drawn like typed text");
            } else {
                QCOMPARE(markPixels(widget), 0);
            }
        }
        // The text a page reads back is the one it gave.
        if (kind == "KitText") QCOMPARE(KitText(text, QFont(), QColor()).text(), text);
        if (kind == "KitTile")
            QCOMPARE(KitTile(KitIcon::Server, QString(), text, {}, QColor()).value(), text);
    }

    // A line with marks sits where QPainter::drawText puts the same characters, so a marked
    // host lines up with the unmarked one on the card beside it: every size of the face, every
    // height of the box (text taller than it is clipped alike), each way of aligning it.
    void aMarkedLineSitsWhereThePlainLineSits_data() {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("flags");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("text") << AppTheme::font(13) << left << Qt::LeftToRight;
        QTest::newRow("monospaced") << monoStyle(12.5).font << left << Qt::LeftToRight;
        QTest::newRow("bold") << AppTheme::font(18, QFont::DemiBold) << left << Qt::LeftToRight;
        // A face with a line gap, which drawText leaves out of the line it centres.
        QTest::newRow("with leading")
            << QFont(QStringLiteral("DejaVu Math TeX Gyre")) << left << Qt::LeftToRight;
        const QFont text = AppTheme::font(13);
        QTest::newRow("right, top")
            << text << int(Qt::AlignRight | Qt::AlignTop) << Qt::LeftToRight;
        QTest::newRow("centred, bottom")
            << text << int(Qt::AlignHCenter | Qt::AlignBottom) << Qt::LeftToRight;
        QTest::newRow("right to left") << text << left << Qt::RightToLeft;
    }
    void aMarkedLineSitsWhereThePlainLineSits() {
        QFETCH(QFont, font);
        QFETCH(int, flags);
        QFETCH(Qt::LayoutDirection, direction);
        const MarkedText marked(QStringLiteral("h515-\u202Egnp.exe"));
        // Both drawn in the mark's colour, so only where the glyphs sit can differ.
        const auto render = [&](const QRectF& box, bool asMarked) {
            QImage image(320, 44, QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter p(&image);
            p.setFont(font);
            p.setPen(mark_style::foreground());
            p.setLayoutDirection(direction);
            if (asMarked) {
                marked.draw(p, box, flags);
            } else {
                p.drawText(box, flags | Qt::TextSingleLine, marked.text());
            }
            return image;
        };
        // The mark's fill lightens the edges of the glyphs on it, so the columns it covers (and
        // its rounded edges) are left out of both; the rest is where the plain glyphs' ink lies.
        QImage fillOnBlack(1, 1, QImage::Format_RGB32);
        fillOnBlack.fill(Qt::black);
        {
            QPainter p(&fillOnBlack);
            p.fillRect(fillOnBlack.rect(), mark_style::background());
        }
        const QRgb fill = fillOnBlack.pixel(0, 0);
        const auto inkBesideTheMark = [&](const QImage& image, const QImage& marked) {
            QList<bool> skip(image.width(), false);
            for (int y = 0; y < marked.height(); ++y) {
                for (int x = 0; x < marked.width(); ++x) {
                    if (marked.pixel(x, y) != fill) continue;
                    for (int dx = -3; dx <= 3; ++dx)
                        skip[qBound(0, x + dx, image.width() - 1)] = true;
                }
            }
            QRect bounds;
            for (int y = 0; y < image.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    if (skip[x]) continue;
                    if (qMax(qRed(row[x]), qMax(qGreen(row[x]), qBlue(row[x]))) > 150)
                        bounds |= QRect(x, y, 1, 1);
                }
            }
            return bounds;
        };
        QVERIFY(!marked.marks().isEmpty());
        for (int px = 9; px <= 24; ++px) {
            font.setPixelSize(px);
            for (int height = 10; height <= 36; ++height) {
                const QRectF box(4, 3, 300, height);
                const QImage markedImage = render(box, true);
                const QRect drawn = inkBesideTheMark(markedImage, markedImage);
                const QRect plain = inkBesideTheMark(render(box, false), markedImage);
                QVERIFY(!plain.isEmpty());
                QVERIFY2(drawn == plain,
                         qPrintable(QStringLiteral("%1 px in a box %2 high: ink at %3,%4 %5x%6, "
                                                   "drawText's at %7,%8 %9x%10")
                                        .arg(px)
                                        .arg(height)
                                        .arg(drawn.x())
                                        .arg(drawn.y())
                                        .arg(drawn.width())
                                        .arg(drawn.height())
                                        .arg(plain.x())
                                        .arg(plain.y())
                                        .arg(plain.width())
                                        .arg(plain.height())));
            }
        }
    }

    // A label's text changed later keeps the rule; it is never read as HTML.
    void aLabelsNewTextIsMarkedAndPlain() {
        auto* label = new ShownLabel(QStringLiteral("plain"));
        Shown on(label, {420, 60});
        QCOMPARE(markPixels(label), 0);
        setShownText(label, QStringLiteral("<b>x</b>\u202Ey"));
        QCOMPARE(label->text(), QStringLiteral("<b>x</b>\\u202Ey"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(markPixels(label) > 0);
        setShownText(label, QStringLiteral("again plain"));
        QCOMPARE(markPixels(label), 0);
    }

    // A dialog's title names a record: the window title (plain text) gets the escape, the title
    // line the mark.
    void aDialogTitleIsMarked() {
        AppDialog dialog(QStringLiteral("关机 · vm\u202E1"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("关机 · vm\\u202E1"));
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("关机 · vm\\u202E1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(markPixels(dialog.titleLabel()) > 0);
    }

    // ---- drop-downs --------------------------------------------------------------------------

    // The closed box and the open list draw the mark; the item stands for its value as given.
    void aChooserShowsMarksAndKeepsItsValues_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void aChooserShowsMarksAndKeepsItsValues() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        auto* box = new KitChooser;
        box->addShownItem(QStringLiteral("typed-\\u202E"), QStringLiteral("ws-typed"));
        box->addShownItem(QStringLiteral("生产") + control + QStringLiteral("环境"),
                          QStringLiteral("ws") + control);
        Shown on(box, {260, 34});
        box->setCurrentIndex(0);
        QCOMPARE(box->currentText(), QStringLiteral("typed-\\u202E"));
        QCOMPARE(markPixels(box), 0);
        box->setCurrentIndex(1);
        QCOMPARE(box->currentText(), QStringLiteral("生产") + escape + QStringLiteral("环境"));
        QCOMPARE(box->currentData().toString(), QStringLiteral("ws") + control);
        QCOMPARE(box->shownItem(1).marks(), (QList<MarkedText::Mark>{{2, 6}}));
        QVERIFY(markPixels(box) > 0);
        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        const QRect typedRow = list->visualRect(box->model()->index(0, 0));
        const QRect markedRow = list->visualRect(box->model()->index(1, 0));
        const QImage picture = list->viewport()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const auto rowPixels = [&](const QRect& row) {
            return markPixels(
                picture.copy(QRectF(row.topLeft() * ratio, row.size() * ratio).toAlignedRect()));
        };
        QCOMPARE(rowPixels(typedRow), 0);
        QVERIFY(rowPixels(markedRow) > 0);
        box->hidePopup();
    }
};

QTEST_MAIN(TestMarkedText)
#include "test_marked_text.moc"
