/*
 * Builds a page's three-view stack and the widgets around it, and turns a failed backend call into
 * an error snack. build() must run once before the show functions, which use the stack and error
 * host it makes. They switch the visible view, and showError() also replaces the error view when
 * the message is new.
 */
#include "pages/alerts/alerts_page_parts.h"

#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "models/errors.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

namespace alerts_parts {

void PageStates::build(QWidget* page, const QString& name, const QString& loadingText,
                       QScrollArea* content) {
    _name = name;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(page);
    auto* loading = new KitLoading(loadingText);
    loading->setObjectName(name + QStringLiteral("Loading"));
    // The order of the three additions must match Index: loading 0, error host 1, content 2.
    _views->addWidget(loading);
    _errorHost = new QWidget;
    _errorHost->setObjectName(name + QStringLiteral("ErrorHost"));
    auto* errorLayout = new QVBoxLayout(_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    _views->addWidget(_errorHost);
    _views->addWidget(content);
    layout->addWidget(_views);
}

void PageStates::showLoading() {
    _views->setCurrentIndex(loadingIndex);
}

void PageStates::showError(const QString& message, std::function<void()> retry) {
    // The first failure always builds a view. When the message repeats, the earlier view keeps its
    // own `retry` and the new one is dropped.
    if (!_errorView || _errorView->message() != message) {
        delete _errorView;
        _errorView = new KitError(message, std::move(retry), _errorHost);
        _errorView->setObjectName(_name + QStringLiteral("Error"));
        _errorHost->layout()->addWidget(_errorView);
    }
    _views->setCurrentIndex(errorIndex);
}

void PageStates::showContent() {
    _views->setCurrentIndex(contentIndex);
}

QVBoxLayout* pageColumn(QWidget* inner) {
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    return layout;
}

QScrollArea* scrollingPage(const QString& objectName, QWidget* inner) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setFrameShape(QFrame::NoFrame);
    // Lets `inner` follow the area's width, which matters because there is no horizontal bar.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(inner);
    return area;
}

QPushButton* newButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(kitQIcon(KitIcon::Add, AppTheme::inkOnTeal(), 16), text);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Returns true on failure, so a caller can report and leave in one condition. The page must still
// be alive.
bool snackFailure(QWidget* page, const QString& prefix, const CallOutcome& outcome) {
    if (!outcome.failure) return false;
    showSnack(page, prefix + errorText(outcome.failure), kFailedMs, SnackTone::error);
    return true;
}

}  // namespace alerts_parts
