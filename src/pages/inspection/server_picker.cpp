/*
 * Shows a list of servers in a dialog and returns the id of the one clicked. pickServer() builds
 * the ServerPickerDialog and suspends until it closes; a click on a ServerRow stores the id in
 * _chosen and accepts, while the cancel button rejects. The caller then gets the id, or nullopt if
 * the result is not Accepted.
 */
#include "pages/inspection/server_picker.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"

namespace inspection {
namespace {

// A dense list row: the server glyph, the name and under it the host.
class ServerRow : public HoverButton {
public:
    ServerRow(const Server& server, QWidget* parent) : HoverButton(parent) {
        setObjectName(QStringLiteral("serverPickerRow"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(server.name);
        setFixedHeight(48);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 12, 4);
        row->setSpacing(12);
        auto* icon = new KitIconView(KitIcon::Server, AppTheme::textSecondary(), 18, this);
        // The icon and both labels let mouse events through, so hover, press and click reach the
        // row button beneath them.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        auto* name = plainLabel(server.name, 13.5, AppTheme::textPrimary(), this);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->addWidget(name);
        auto* host = plainLabel(server.host, monoStyle(11.5).font, AppTheme::muted(), this);
        host->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->addWidget(host);
        row->addLayout(text, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // This replaces the button's own painting: nothing is drawn at rest, a rounded tint of
        // 0.04 alpha on hover and of 0.08 while pressed.
        if (!isHovered() && !isDown()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::textPrimary(), isDown() ? 0.08 : 0.04));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

ServerPickerDialog::ServerPickerDialog(const QList<Server>& servers, const QString& prompt,
                                       QWidget* parent)
    : AppDialog(prompt, parent) {
    setObjectName(QStringLiteral("serverPicker"));
    QWidget* body = nullptr;
    if (servers.isEmpty()) {
        // There is no row here that could set _chosen and accept, so pickServer() yields nullopt
        // once the dialog is dismissed.
        body = new KitEmpty(KitIcon::Server, QStringLiteral("没有可用服务器"));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* list = new QWidget;
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        // The three callbacks give a row's key, the test for an unchanged row and its builder. The
        // test compares just id, name and host, the fields ServerRow uses; a field added to the
        // row has to be added here too.
        auto* rows =
            new LazyCards<Server>([](const Server& s) { return s.id; },
                                  [](const Server& a, const Server& b) {
                                      return a.id == b.id && a.name == b.name && a.host == b.host;
                                  },
                                  [this](const Server& s) {
                                      auto* row = new ServerRow(s, nullptr);
                                      // The id is copied into the click handler because s is only
                                      // a reference, which need not be valid by the time of the
                                      // click.
                                      const QString id = s.id;
                                      connect(row, &QAbstractButton::clicked, this, [this, id] {
                                          // _chosen has to be set before accept(), which ends the
                                          // wait in pickServer().
                                          _chosen = id;
                                          accept();
                                      });
                                      return row;
                                  });
        rows->setSpacing(2);
        rows->setItems(servers);
        column->addWidget(rows);
        column->addStretch(1);
        scroll->setWidget(list);
        body = scroll;
    }
    body->setFixedSize(420, 360);
    content()->addWidget(body);
    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QCoro::Task<std::optional<QString>> pickServer(QWidget* context, QList<Server> servers,
                                               QString prompt) {
    // Destroying context during the wait also destroys its child dialog. Both pointers then read
    // null, and the test after the wait returns before picker is dereferenced.
    QPointer<QWidget> guard(context);
    auto* dialog = new ServerPickerDialog(servers, prompt, context);
    QPointer<ServerPickerDialog> picker(dialog);
    const int result = co_await showDialog(dialog);
    if (!guard || !picker || result != QDialog::Accepted) co_return std::nullopt;
    co_return picker->chosen();
}

}  // namespace inspection
