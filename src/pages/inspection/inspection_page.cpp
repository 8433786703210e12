/*
 * Draws a strip of three fading tab buttons above a host area that holds one tab widget. A click
 * passes the button's index to the page, which updates the selection marks, deletes the shown tab
 * and builds the new one in its place. The index ties everything together: it is the button's
 * position in the list, the current tab number and the key that picks which widget to build.
 */
#include "pages/inspection/inspection_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "pages/inspection/diagnoses_tab.h"
#include "pages/inspection/reports_tab.h"
#include "pages/inspection/weekly_tab.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"

namespace inspection {

// One button of the tab strip: teal while selected, its look fading over 160 ms.
class TabButton : public HoverButton {
public:
    TabButton(const QString& label, QWidget* parent) : HoverButton(parent) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFont(AppTheme::font(12.5, QFont::DemiBold));
        setAccessibleName(label);
        _fade = new QVariantAnimation(this);
        _fade->setDuration(160);
        connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _amount = v.toReal();
            update();
        });
    }

    bool selected() const { return _selected; }
    void setSelected(bool selected, bool animate) {
        // An unchanged state returns early, so the page can call this on every button and only the
        // two that change start a fade.
        if (selected == _selected) return;
        _selected = selected;
        // Stopped first, so a fade still running cannot overwrite the amount set below.
        _fade->stop();
        if (!animate) {
            _amount = selected ? 1 : 0;
            update();
            return;
        }
        // Starts from the amount now shown, not from 0 or 1: a tab deselected when its fade has
        // reached 0.4 runs from 0.4 to 0 without a jump.
        _fade->setStartValue(_amount);
        _fade->setEndValue(selected ? 1.0 : 0.0);
        _fade->start();
    }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 30}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor teal = AppTheme::teal();
        // Blends each channel linearly by the fade amount: halfway, the fill's alpha between 0 and
        // 0.12 is 0.06.
        const auto mix = [this](const QColor& off, const QColor& on) {
            const qreal t = _amount;
            return QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * t,
                                    off.greenF() + (on.greenF() - off.greenF()) * t,
                                    off.blueF() + (on.blueF() - off.blueF()) * t,
                                    off.alphaF() + (on.alphaF() - off.alphaF()) * t);
        };
        // Teal with zero alpha rather than plain transparent, so the fill and border fade in
        // opacity alone and keep their hue.
        const QColor clear = AppTheme::alpha(teal, 0);
        QColor fill = mix(clear, AppTheme::alpha(teal, 0.12));
        // Hover replaces the blended fill, so a tab deselected under the pointer takes the hover
        // tint at once while its border and text still fade.
        if (isHovered() && !_selected) fill = AppTheme::alpha(AppTheme::textPrimary(), 0.04);
        p.setPen(QPen(mix(clear, AppTheme::alpha(teal, 0.5)), 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the one-pixel outline inside the widget and sharp on its
        // straight edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(mix(AppTheme::textSecondary(), teal));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _selected = false;
    qreal _amount = 0;
    QVariantAnimation* _fade;
};

namespace {

// The strip's band: the surface at 60 % with the outline along the bottom.
class TabStrip : public QWidget {
public:
    explicit TabStrip(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(46); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::alpha(AppTheme::surface(), 0.6));
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::outline());
    }
};

}  // namespace
}  // namespace inspection

using inspection::TabButton;

InspectionPage::InspectionPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)) {
    setObjectName(QStringLiteral("InspectionPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new inspection::TabStrip(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    row->addWidget(_tabBtn(QStringLiteral("巡检报告"), 0));
    row->addWidget(_tabBtn(QStringLiteral("自主排查"), 1));
    row->addWidget(_tabBtn(QStringLiteral("运维周报"), 2));
    row->addStretch(1);
    column->addWidget(strip);

    _host = new QVBoxLayout;
    _host->setContentsMargins(0, 0, 0, 0);
    column->addLayout(_host, 1);
    // Set up by hand because selectTab(0) would return at once: the current index already starts
    // at 0. No fade runs on first display.
    _buttons[0]->setSelected(true, false);
    _current = _buildTab(0);
    _host->addWidget(_current);
}

QWidget* InspectionPage::_tabBtn(const QString& label, int index) {
    auto* button = new TabButton(label, this);
    button->setObjectName(QStringLiteral("inspectionTab_%1").arg(index));
    // The index must equal the button's position in the list, since selectTab compares the two;
    // the buttons are therefore created in the order 0, 1, 2.
    connect(button, &QAbstractButton::clicked, this, [this, index] { selectTab(index); });
    _buttons.append(button);
    return button;
}

// The tab is built without a parent; adding it to the host layout makes it a child of the page,
// which then owns it.
QWidget* InspectionPage::_buildTab(int index) const {
    switch (index) {
        case 1:
            return new inspection::DiagnosesTab(_workspaceId);
        case 2:
            return new inspection::WeeklyTab(_workspaceId);
        default:
            return new inspection::ReportsTab(_workspaceId);
    }
}

void InspectionPage::selectTab(int index) {
    // Choosing the shown tab again changes nothing, so its state survives; an index outside the
    // strip is ignored too.
    if (index == _tab || index < 0 || index >= _buttons.size()) return;
    _tab = index;
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == index, true);
    // The old tab goes now, with its dialogs, requests' results and timers.
    delete _current;
    // Follows the delete directly, because until this assignment the pointer refers to a destroyed
    // widget.
    _current = _buildTab(index);
    _host->addWidget(_current);
}
