#pragma once
// What the inspection page tests share: the page in a real window against the stand-in
// backend, a Downloads folder of their own, and ways to reach what the user sees (the open
// dialogs, the snack bar, the rows of a table).
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "pages/inspection/inspection_page.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

Q_DECLARE_METATYPE(Json)

namespace insp_test {

inline const QString kWs = QStringLiteral("w1");
inline const QString kServers = QStringLiteral("/workspaces/w1/servers");

inline Json server(const char* id, const char* name, const char* host = "10.0.0.1") {
    return {{"id", id}, {"name", name}, {"host", host}, {"isOnline", true}};
}

inline Json twoServers() {
    return Json::array({server("s1", "web-01", "10.0.0.1"), server("s2", "db-01", "10.0.0.2")});
}

}  // namespace insp_test

class InspectionFixture : public PageFixture {
protected:
    std::unique_ptr<QTemporaryDir> _home;
    std::unique_ptr<ScopedEnv> _userProfile;

    void setUp() {
        AppTheme::apply(*qApp);
        QVERIFY(startWindow({1280, 820}));
        QVERIFY(showWindow());
        // Exports land in <USERPROFILE>/Downloads: a folder of this test's own.
        _home = std::make_unique<QTemporaryDir>();
        _userProfile = std::make_unique<ScopedEnv>("USERPROFILE", _home->path().toLocal8Bit());
        _backend->on("GET", insp_test::kServers, StubReply::json(insp_test::twoServers()));
    }

    void tearDown() {
        stopWindow();
        _userProfile.reset();
        _home.reset();
    }

    QString downloads() const { return QDir(_home->path()).filePath(QStringLiteral("Downloads")); }
    QStringList downloadedFiles() const {
        return QDir(downloads()).entryList(QDir::Files, QDir::Name);
    }

    InspectionPage* openPage() {
        auto* page = new InspectionPage(insp_test::kWs);
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    template <class T>
    T* find(const QString& name = QString()) const {
        for (T* w : _window->findChildren<T*>(name)) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }

    // The visible dialog of type T, if one is open.
    template <class T>
    T* dialog() const {
        return find<T>();
    }

    KitButton* button(const QString& name) const { return find<KitButton>(name); }

    static void click(QWidget* w) {
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QRect(QPoint(), w->size()).center());
    }

    QString snackText() const {
        SnackBarHost* host = SnackBarHost::of(_window.get());
        return host && host->isShowing() ? host->text() : QString();
    }
    SnackTone snackTone() const { return SnackBarHost::of(_window.get())->tone(); }

    // A tappable row of the visible table named `name`.
    void clickRow(const QString& tableName, int row) {
        KitTableBase* table = nullptr;
        QTRY_VERIFY((table = find<KitTableBase>(tableName)));
        QTRY_VERIFY(table->rowView(row));
        click(table->rowView(row));
    }

    int requestsTo(const QByteArray& method, const QString& path) const {
        return _backend->count(method, path);
    }
};
