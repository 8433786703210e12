/*
 * Lets another process watch and drive the window through two files, and times its first frames
 * for a benchmark; each half runs only when its environment variable asks for it. On every tick
 * the probe runs the commands added since the last one, then writes the window's state as JSON
 * when it has changed. The frame watcher filters the application's events instead, stamps the
 * paints it waits for in order, and ends the process after the last of them.
 */
#include "app/test_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include "app/first_frame_stamp.h"
#include "app/main_window.h"
#include "widgets/name_field.h"

namespace {

bool shown(const QWidget* w) {
    return w->isVisibleTo(w->window()) && w->window()->isVisible();
}

// The main window comes first, even when hidden, so searches prefer it to a dialog. Top-level
// widgets that are not a QDialog, such as menus, are left out.
QList<QWidget*> roots(MainWindow* window) {
    QList<QWidget*> out{window};
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(top) && top->isVisible()) out.append(top);
    }
    return out;
}

void collectTexts(QWidget* root, QJsonArray& texts) {
    const auto add = [&texts](const QString& s) {
        if (!s.isEmpty()) texts.append(s);
    };
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Children of a hidden page are listed by findChildren as well; this keeps their texts out
        // of the state.
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            add(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(button->text());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(edit->placeholderText());
            // A name field as it is drawn, each direction control as its escape.
            auto* name = qobject_cast<NameField*>(edit);
            // A password field's echo mode is not Normal, so it adds its placeholder and never
            // what was typed.
            if (edit->echoMode() == QLineEdit::Normal) add(name ? name->shownText() : edit->text());
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
            add(text->toPlainText());
        } else if (w != root) {
            add(w->accessibleName());
        }
    }
}

// The first match wins, whether or not it is visible, so object names should be unique among the
// widgets a command aims at.
QWidget* findTarget(MainWindow* window, const QString& name) {
    for (QWidget* root : roots(window)) {
        if (root->objectName() == name) return root;
        if (auto* w = root->findChild<QWidget*>(name)) return w;
    }
    return nullptr;
}

void sendKey(QWidget* target, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// The events go straight to the target without a hit test, so it gets them even when another
// widget covers it. A 100 by 40 button is clicked at (50, 20). The release reports no button held,
// since Qt gives the state after the change.
void click(QWidget* target) {
    const QPointF local = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// A child of the window, so it and its timer end with the window.
class Probe : public QObject {
public:
    Probe(MainWindow* window, QString path)
        : QObject(window), _window(window), _path(std::move(path)) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Probe::tick);
        timer->start(50);
    }

private:
    void tick() {
        // Commands go first, so the state written in the same tick already shows what they changed
        // at once.
        runCommands();
        writeState();
    }

    void writeState() {
        QJsonObject state;
        state[QStringLiteral("window")] = _window->windowTitle();
        state[QStringLiteral("visible")] = _window->isVisible();
        state[QStringLiteral("minimized")] = _window->isMinimized();
        state[QStringLiteral("geometry")] =
            QJsonArray{_window->x(), _window->y(), _window->width(), _window->height()};
        QWidget* page = _window->stack()->current();
        state[QStringLiteral("page")] = page ? page->objectName() : QString();
        QJsonArray texts;
        for (QWidget* root : roots(_window)) collectTexts(root, texts);
        state[QStringLiteral("texts")] = texts;
        const QByteArray bytes = QJsonDocument(state).toJson(QJsonDocument::Compact);
        // An unchanged state leaves the file alone, so its modification marks a real change.
        if (bytes == _last) return;
        QSaveFile file(_path);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(bytes);
        // QSaveFile puts the new file in place only on commit, so a reader never meets half a
        // state. The bytes are remembered only after that succeeds; a failed write is tried again
        // on the next tick.
        if (file.commit()) _last = bytes;
    }

    void runCommands() {
        QFile file(_path + QStringLiteral(".cmd"));
        if (!file.open(QIODevice::ReadOnly)) return;
        const QByteArray all = file.readAll();
        while (true) {
            // A line still being written has no newline yet and waits for a later tick. When the
            // file holds {"op":"click"}, a newline and the start of another command, the newline
            // is at index 14, the offset becomes 15 and the rest stays unread. The offset counts
            // from the start of the file, so the file must only be appended to.
            const qsizetype end = all.indexOf('\n', _consumed);
            if (end < 0) break;
            const QByteArray line = all.mid(_consumed, end - _consumed).trimmed();
            _consumed = end + 1;
            // A line that is not a JSON object becomes an empty one, which has no op and so does
            // nothing.
            if (!line.isEmpty()) run(QJsonDocument::fromJson(line).object());
            if (!_window) return;
        }
    }

    void run(const QJsonObject& command) {
        const QString op = command.value(QStringLiteral("op")).toString();
        const QString targetName = command.value(QStringLiteral("target")).toString();
        if (op == u"close") {
            _window->close();
            return;
        }
        if (op == u"minimize") {
            _window->showMinimized();
            return;
        }
        if (op == u"clickText") {
            const QString text = command.value(QStringLiteral("text")).toString();
            for (QWidget* root : roots(_window)) {
                for (auto* button : root->findChildren<QAbstractButton*>()) {
                    // The text must match exactly, and only the first shown button that carries it
                    // is clicked.
                    if (button->text() == text && shown(button)) return click(button);
                }
            }
            return;
        }
        QWidget* target = findTarget(_window, targetName);
        if (!target) return;
        if (op == u"click") {
            click(target);
        } else if (op == u"type") {
            target->setFocus(Qt::OtherFocusReason);
            // Each UTF-16 unit gets its own press and release, with the text in the event and no
            // key code: "ab" sends four events.
            for (const QChar ch : command.value(QStringLiteral("text")).toString())
                sendKey(target, 0, QString(ch));
        } else if (op == u"key") {
            const QString key = command.value(QStringLiteral("key")).toString();
            const int code = key == u"Return"   ? Qt::Key_Return
                             : key == u"Enter"  ? Qt::Key_Enter
                             : key == u"Escape" ? Qt::Key_Escape
                             : key == u"Tab"    ? Qt::Key_Tab
                                                : 0;
            // An unknown key name gives 0 and sends nothing.
            if (code)
                sendKey(target, code,
                        code == Qt::Key_Return || code == Qt::Key_Enter ? QStringLiteral("\r")
                                                                        : QString());
        }
    }

    QPointer<MainWindow> _window;
    QString _path;
    QByteArray _last;
    qsizetype _consumed = 0;
};

// Watches for the first paint of the window's content (the start view, or the first page when
// it comes first), then for the first paint of the first page, where it quits; when that page
// is the home page (a saved session), it waits on for the first painted server card.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(MainWindow* window) : QObject(window), _window(window) {
        // Filtering the whole application catches paints of pages and cards that do not exist yet.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_done || event->type() != QEvent::Paint || !_window) {
            return QObject::eventFilter(watched, event);
        }
        if (_pageDone) {
            // The class is matched by name, which needs no header of the card here.
            if (watched->inherits("ServerCard")) stampAndQuit("cards_frame_ns");
        } else if (watched == _window->stack()->current()) {
            // After this paint has reached the screen: the flush follows the paint events.
            if (!_firstDone) {
                _firstDone = true;
                QTimer::singleShot(0, this, [] { printFrameStamp("first_frame_ns"); });
            }
            // If the start view paints first, that paint stamps only the first frame. A page that
            // paints first stamps both, as the checks above and here run for the same event.
            if (watched->objectName() != QLatin1String("StartView")) {
                _pageDone = true;
                if (watched->objectName() == QLatin1String("HomePage")) {
                    QTimer::singleShot(0, this, [] { printFrameStamp("page_frame_ns"); });
                } else {
                    stampAndQuit("page_frame_ns");
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void stampAndQuit(const char* name) {
        // Set at once, though the stamp and the quit wait for the next turn, so paints in between
        // cannot stamp again.
        _done = true;
        QTimer::singleShot(0, this, [name] {
            printFrameStamp(name);
            QCoreApplication::quit();
        });
    }

    QPointer<MainWindow> _window;
    bool _firstDone = false;
    bool _pageDone = false;
    bool _done = false;
};

}  // namespace

void TestProbe::install(MainWindow* window) {
    // Both helpers are owned by the window, so nothing is kept here.
    if (!window) return;
    const QString path = qEnvironmentVariable("CORVANE_TEST_PROBE");
    if (!path.isEmpty()) new Probe(window, path);
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_FIRST_FRAME")) new FirstFrame(window);
}
