#pragma once
// The pages whose list of cards grows with the backend's data, as the table benchmark
// (lists_bench) drives them, and the helpers their entries share.
#include <QList>
#include <QString>
#include <functional>
#include <string>

#include "support/stub_backend.h"

class QAbstractScrollArea;
class QObject;
class QWidget;

namespace bench {

// One page with a long list: what the stand-in serves, how the page is made, which path is
// its list's request, which widgets are its cards, where its list scrolls and how it reloads.
struct ListPage {
    const char* name;
    QString listPath;
    std::function<Json(int items, int generation)> answer;
    std::function<void(StubBackend&)> otherRoutes;
    std::function<QWidget*()> open;
    std::function<bool(QObject*)> isCard;
    std::function<QAbstractScrollArea*(QWidget* page)> scrollArea;
    // Asks the page for its list again; none when the page has no reload.
    std::function<bool(QWidget* page)> reload;
};

std::string isoMinutesAgo(int minutes);
std::string numbered(const char* prefix, int i);

// The item whose text changes from one generation to the next.
constexpr int kChanged = 5;
std::string mark(int i, int generation);

QAbstractScrollArea* areaNamed(QWidget* page, const QString& name);
std::function<bool(QObject*)> named(QString name);

// The page's quiet reload timer, the only timer the page itself owns, fired now.
bool fireReloadTimer(QWidget* page);
// Clicks the visible button of that name.
std::function<bool(QWidget*)> clickButton(QString name);

// The pages beyond the table's first five: alert rules, monitors and their results, the
// inspection lists, the ops centre's tabs, the virtualization inventory and audit, workflows,
// a server's services and the dashboard's recent activity and server comparison.
QList<ListPage> moreListPages();

}  // namespace bench
