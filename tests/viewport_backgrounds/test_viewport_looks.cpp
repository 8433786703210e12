// Scroll areas under the client's style sheet look the same with their viewports kept out of
// the style's cache.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

#include "theme/app_theme.h"
#include "theme/viewport_backgrounds.h"

namespace {

struct Area {
    const char* name;
    std::function<QWidget*()> make;
};

QWidget* inCard(QWidget* area) {
    // On a card, as the pages show them: what the viewport leaves unpainted shows the card.
    auto* card = new QWidget;
    card->setAutoFillBackground(true);
    QPalette p = card->palette();
    p.setColor(QPalette::Window, AppTheme::raisedSurface());
    card->setPalette(p);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(area);
    card->resize(320, 180);
    return card;
}

const std::vector<Area>& areas() {
    static const std::vector<Area> all{
        {"text area",
         [] { return inCard(new QPlainTextEdit(QStringLiteral("systemctl status"))); }},
        {"disabled text area",
         [] {
             auto* edit = new QTextEdit(QStringLiteral("只读"));
             edit->setEnabled(false);
             return inCard(edit);
         }},
        {"text area with its own rule",
         [] {
             auto* edit = new QTextEdit(QStringLiteral("回答"));
             edit->setStyleSheet(QStringLiteral(
                 "QTextEdit { background: #070B13; color: #E8EEF7; border: 1px solid #1C2A3D;"
                 " border-radius: 10px; padding: 8px; }"));
             return inCard(edit);
         }},
        {"scroll area",
         [] {
             auto* scroll = new QScrollArea;
             scroll->setWidget(new QLabel(QStringLiteral("服务器列表")));
             return inCard(scroll);
         }},
        {"list", [] { return inCard(new QListView); }},
    };
    return all;
}

QImage picture(QWidget* widget) {
    return widget->grab().toImage();
}

}  // namespace

class TestViewportLooks : public QObject {
    Q_OBJECT

private slots:
    void theAreasLookTheSame() {
        // The theme as AppTheme::apply sets it, first without the viewports kept out.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            qApp->setStyle(fusion);
        qApp->setPalette(AppTheme::palette());
        qApp->setFont(AppTheme::font(14));
        qApp->setStyleSheet(AppTheme::styleSheet());
        std::vector<QImage> before;
        for (const Area& area : areas()) {
            std::unique_ptr<QWidget> widget(area.make());
            before.push_back(picture(widget.get()));
        }

        paintViewportsWithoutStyleCache(*qApp);
        for (size_t i = 0; i < areas().size(); ++i) {
            std::unique_ptr<QWidget> widget(areas()[i].make());
            const QImage after = picture(widget.get());
            QVERIFY2(after == before[i], areas()[i].name);
        }
    }

    void aViewportKeepsItsFillWhereNoRuleTookIt() {
        paintViewportsWithoutStyleCache(*qApp);
        auto* edit = new QPlainTextEdit;
        std::unique_ptr<QWidget> card(inCard(edit));
        card->show();
        // The area's rule took the viewport's own fill and the mark it was given is off again.
        QVERIFY(!edit->viewport()->autoFillBackground());
        QVERIFY(!edit->viewport()->testAttribute(Qt::WA_StyledBackground));

        // A viewport no rule reached keeps its fill.
        qApp->setStyleSheet(QString());
        auto* plain = new QPlainTextEdit;
        std::unique_ptr<QWidget> other(inCard(plain));
        other->show();
        QVERIFY(plain->viewport()->autoFillBackground());
        qApp->setStyleSheet(AppTheme::styleSheet());
    }
};

QTEST_MAIN(TestViewportLooks)
#include "test_viewport_looks.moc"
