#include "app/wall_app.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "core/api_client.h"
#include "pages/wall/monitor_wall_page.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/plain_widgets.h"

namespace {

// A wall process without a session. Signing in happens only in the main window, so all this
// page can do is say so and let the window go.
class WallNotLoggedIn : public QWidget {
public:
    WallNotLoggedIn() {
        setObjectName(QStringLiteral("WallNotLoggedIn"));
        auto* column = new QVBoxLayout(this);
        column->addStretch(1);
        column->addWidget(new KitIconView(KitIcon::Desktop, AppTheme::muted(), 56), 0,
                          Qt::AlignHCenter);
        column->addSpacing(16);
        column->addWidget(centredLabel(QStringLiteral("还没有登录，请先在主窗口登录后再打开监控墙"),
                                       15, AppTheme::textSecondary()));
        column->addSpacing(20);
        auto* close = new QPushButton(QStringLiteral("关闭这个窗口"));
        close->setObjectName(QStringLiteral("closeWallButton"));
        close->setProperty("kind", QStringLiteral("outlined"));
        close->setCursor(Qt::PointingHandCursor);
        // The window closes; the last window gone, the process ends.
        connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
        column->addWidget(close, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

}  // namespace

void WallApp::build(MainWindow& window) const {
    QWidget* first =
        ApiClient::instance().isSignedIn()
            ? static_cast<QWidget*>(new MonitorWallPage(workspaceId, WallMode::standalone))
            : buildNotLoggedIn();
    window.stack()->replaceAll(first, PageTransition::none());
}

QWidget* WallApp::buildNotLoggedIn() {
    return new WallNotLoggedIn;
}
