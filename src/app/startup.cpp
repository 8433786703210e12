#include "app/startup.h"

#include <QApplication>
#include <QMainWindow>

int runCorvane(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.resize(1280, 820);
    window.show();
    return app.exec();
}
