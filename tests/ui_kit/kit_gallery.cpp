// A gallery of the kit in one window, for looking at: `kit_gallery [out.png]` shows every
// component in its states and, given a path, saves a picture of the window there and quits.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace {

// Builds one page of sample widgets with fixed data and runs it in a real main window, either
// interactively or as a picture run. The page is put together from small helpers that return
// parentless widgets, which the layouts then adopt; its callbacks are empty, so pressing things
// changes no data. Control stays in the event loop until the window is closed, unless a path was
// given. Then two nested timers drive the run: the first saves the window and opens a dialog, the
// second saves the dialog to a file of its own and quits. The page and the code that shows it
// share one object name, by which the input to focus is found.
struct Proc {
    QString name;
    QString user;
    double cpu;
    double mem;
    // Empty for a row without a tone; the status cell and the table's last callback both read it.
    std::optional<QString> tone;
};

QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(15, QFont::DemiBold));
    AppTheme::setTextColor(label, AppTheme::textPrimary());
    return label;
}

// The items come without a parent and belong to the holder once its layout is set, so a widget
// must not be passed to two rows. The stretch at the end takes the spare width and keeps the items
// packed to the left.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 10) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : items) layout->addWidget(w);
    layout->addStretch(1);
    return holder;
}

QWidget* gallery() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("KitGallery"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = heading(QStringLiteral("组件一览"));
    // The last button is given no callback, unlike the others, to show that state beside them.
    column->addWidget(
        new KitToolbar({title, KitToolbar::gap(), new KitSearch(QStringLiteral("搜索进程"), 220),
                        new KitButton(
                            KitIcon::Play, QStringLiteral("一键巡检"), [] {}, true),
                        new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [] {}),
                        new KitButton(
                            KitIcon::Bolt, QStringLiteral("执行"), [] {}, true, AppTheme::amber()),
                        new KitButton(
                            KitIcon::Delete, QStringLiteral("删除"), [] {}, true, AppTheme::rose()),
                        new KitButton(KitIcon::Clock, QStringLiteral("巡检中…"))}));

    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(18, 16, 18, 16);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(14);
    column->addWidget(body, 1);

    // The second tile leaves out its subtitle, and the last has a value and a subtitle far longer
    // than the others, to show how a tile copes with both.
    grid->addWidget(
        row({new KitTile(KitIcon::Server, QStringLiteral("服务器"), QStringLiteral("12"),
                         QStringLiteral("在线 10 · 离线 2"), AppTheme::teal()),
             new KitTile(KitIcon::Memory, QStringLiteral("平均 CPU"), QStringLiteral("37.5%"),
                         std::nullopt, AppTheme::blue()),
             new KitTile(KitIcon::Warning, QStringLiteral("告警"), QStringLiteral("3"),
                         QStringLiteral("最近 24 小时"), AppTheme::amber()),
             new KitTile(KitIcon::Error, QStringLiteral("故障"),
                         QStringLiteral("一个很长很长很长的数值文本"),
                         QStringLiteral("被截断的副标题文字也很长"), AppTheme::rose())}),
        0, 0, 1, 2);

    auto* pills = row({new KitPill(QStringLiteral("在线"), AppTheme::green()),
                       new KitPill(QStringLiteral("告警"), AppTheme::amber()),
                       new KitPill(QStringLiteral("离线"), AppTheme::rose()),
                       new KitPill(QStringLiteral("运行中"), AppTheme::teal()),
                       new KitPill(QStringLiteral("未知"), AppTheme::muted())},
                      8);
    auto* meters = new QWidget;
    auto* meterColumn = new QVBoxLayout(meters);
    meterColumn->setContentsMargins(0, 0, 0, 0);
    meterColumn->setSpacing(8);
    // 150 and -5 lie outside 0 to 100 on purpose, to show how the meter draws such values. Only
    // the first entry names std::pair: the element type is deduced from it, and the braced entries
    // after it convert to that type.
    for (const auto& [v, c] : {std::pair{150.0, AppTheme::teal()},
                               {64.0, AppTheme::amber()},
                               {12.0, AppTheme::green()},
                               {-5.0, AppTheme::rose()}}) {
        auto* label = new QLabel(QString::number(v));
        monoStyle(11.5, AppTheme::textSecondary()).applyTo(label);
        // A fixed width lines the bars up whatever the number's length: each starts at 40 + 10 =
        // 50 px, the label plus the row's default spacing.
        label->setFixedWidth(40);
        meterColumn->addWidget(row({label, new KitMeter(v, c, 160)}));
    }
    auto* cardContent = new QWidget;
    auto* cardColumn = new QVBoxLayout(cardContent);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->addWidget(heading(QStringLiteral("卡片")));
    cardColumn->addWidget(pills);
    cardColumn->addWidget(meters);
    grid->addWidget(new KitCard(cardContent), 1, 0);

    auto* inputs = new QWidget;
    auto* inputColumn = new QVBoxLayout(inputs);
    inputColumn->setContentsMargins(0, 0, 0, 0);
    inputColumn->setSpacing(10);
    auto* plain = new QLineEdit;
    plain->setPlaceholderText(QStringLiteral("未聚焦的输入框"));
    auto* focused = new QLineEdit(QStringLiteral("聚焦的输入框"));
    // main looks the field up by this name, so the two must change together.
    focused->setObjectName(QStringLiteral("focused"));
    inputColumn->addWidget(plain);
    inputColumn->addWidget(focused);
    auto* filled = new QPushButton(QStringLiteral("保存"));
    auto* outlined = new QPushButton(QStringLiteral("关闭这个窗口"));
    // Set before the button is first shown, since a Qt style sheet that selects on a property
    // reads it when the widget is polished. The filled button leaves the property unset.
    outlined->setProperty("kind", QStringLiteral("outlined"));
    auto* text = new QPushButton(kitQIcon(KitIcon::Tune, AppTheme::teal(), 18),
                                 QStringLiteral("API 服务器设置"));
    text->setProperty("kind", QStringLiteral("text"));
    auto* disabled = new QPushButton(QStringLiteral("不可用"));
    disabled->setEnabled(false);
    inputColumn->addWidget(row({filled, outlined, text, disabled}, 8));
    grid->addWidget(new KitCard(inputs), 1, 1);

    // Four different tones and one row without any, with one name long enough to strain its
    // column. The table's fixed height counts on five rows.
    QList<Proc> procs{
        {"nginx", "www-data", 12.4, 3.1, QStringLiteral("ok")},
        {"postgres", "postgres", 48.0, 22.9, QStringLiteral("warn")},
        {"java -jar /opt/app/very-long-service-name.jar", "app", 97.2, 61.0, QStringLiteral("bad")},
        {"sshd", "root", 0.1, 0.4, QStringLiteral("other")},
        {"cron", "root", 0.0, 0.2, std::nullopt}};
    // Columns give either a text or a cell function that builds a new widget for the row.
    // Designated initializers must keep the order in which the column type declares its fields.
    auto* table = new KitTable<Proc>(
        {{.label = QStringLiteral("进程"), .flex = 3, .text = [](const Proc& p) { return p.name; }},
         {.label = QStringLiteral("用户"), .flex = 1, .text = [](const Proc& p) { return p.user; }},
         {.label = QStringLiteral("CPU %"),
          .width = 80,
          .numeric = true,
          .text = [](const Proc& p) { return QString::number(p.cpu, 'f', 1); }},
         {.label = QStringLiteral("内存"),
          .width = 120,
          .cell = [](const Proc& p) -> QWidget* {
              return new KitMeter(p.mem, AppTheme::teal(), 100);
          }},
         {.label = QStringLiteral("状态"),
          .width = 90,
          .cell = [](const Proc& p) -> QWidget* {
              // The colour tells only whether a tone is set: "cron" gets a muted dash, the other
              // four a green pill with the tone as its text.
              return new KitPill(p.tone.value_or(QStringLiteral("—")),
                                 p.tone ? AppTheme::green() : AppTheme::muted());
          }}},
        procs, [](const Proc&) {}, [](const Proc& p) { return p.tone; });
    // The 5 is the number of sample rows; adding a row means raising it too.
    table->setFixedHeight(KitTableBase::headerHeight + 5 * KitTableBase::rowHeight + 4);
    grid->addWidget(new KitCard(table, QMargins(0, 0, 0, 0)), 2, 0, 1, 2);

    auto* states = new QWidget;
    auto* stateRow = new QHBoxLayout(states);
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->addWidget(new KitCard(new KitLoading(QStringLiteral("正在加载进程…"))));
    stateRow->addWidget(new KitCard(new KitError(QStringLiteral("请求失败 (HTTP 502)"), [] {})));
    stateRow->addWidget(
        new KitCard(new KitEmpty(KitIcon::Inbox, QStringLiteral("暂无定时任务"),
                                 QStringLiteral("点击右上角的“新建”添加第一个任务"))));
    states->setFixedHeight(200);
    grid->addWidget(states, 3, 0, 1, 2);
    // Rows 0 to 3 hold the content, so the empty row 4 takes the spare height and the others stay
    // at the top.
    grid->setRowStretch(4, 1);
    return page;
}

}  // namespace

// The application object must exist before any widget is made, and the window, declared after it,
// is destroyed before it.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AppTheme::apply(app);
    MainWindow window(
        {QStringLiteral("gallery"), {1280, 940}, {900, 600}, QStringLiteral("Corvane 组件")});
    window.resize(1280, 940);
    QWidget* page = gallery();
    window.stack()->push(page, PageTransition::none());
    window.show();
    if (auto* focused = page->findChild<QLineEdit*>(QStringLiteral("focused"))) focused->setFocus();
    showSnack(page, QStringLiteral("删除失败：没有权限"), 600000, SnackTone::error);

    const QStringList args = app.arguments();
    // The first argument is the program itself, so a path is there only from a size of 2 on.
    if (args.size() > 1) {
        const QString out = args[1];
        window.activateWindow();
        // The wait lets the window be laid out and painted first. The path is captured by copy
        // because this block has ended by the time the timer fires; the window outlives the event
        // loop and can be held by reference.
        QTimer::singleShot(800, &window, [&window, page, out] {
            // Asked for again after the activation, so that the picture shows the field focused
            // even if the focus has moved since.
            if (auto* focused = page->findChild<QLineEdit*>(QStringLiteral("focused")))
                focused->setFocus();
            window.grab().save(out);
            auto* dialog =
                new TypedNameDialog(QStringLiteral("关机 · web-01"),
                                    QStringLiteral("为避免误操作，请输入虚拟机名称确认："),
                                    QStringLiteral("web-01"), QStringLiteral("关机"), &window);
            // show() returns at once, so the next timer gets started; a blocking exec() would hold
            // it back until the dialog was closed.
            dialog->show();
            QTimer::singleShot(500, dialog, [dialog, out] {
                QString dialogOut = out;
                // "shots/kit.png" gives "shots/kit_dialog.png", next to the window's picture.
                dialogOut.replace(QStringLiteral(".png"), QStringLiteral("_dialog.png"));
                dialog->grab().save(dialogOut);
                QCoreApplication::quit();
            });
        });
    }
    return app.exec();
}
