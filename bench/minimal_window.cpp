// The yardstick for the client's start-up: a bare Qt window of the same size with one label,
// timed to its first painted frame exactly as the client is (see startup.sh).
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "app/first_frame_stamp.h"

namespace {

class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget* watched) : _watched(watched) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!_done && object == _watched && event->type() == QEvent::Paint) {
            _done = true;
            QTimer::singleShot(0, &printFirstFrameStampAndQuit);
        }
        return QObject::eventFilter(object, event);
    }

private:
    QWidget* _watched;
    bool _done = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("minimal"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("登录"));
    layout->addWidget(label, 0, Qt::AlignCenter);
    window.resize(1440, 900);
    std::unique_ptr<FirstFrame> probe;
    if (qEnvironmentVariableIsSet("CORVANE_BENCH_FIRST_FRAME"))
        probe = std::make_unique<FirstFrame>(label);
    window.show();
    return app.exec();
}
