#pragma once
// The root application of the main process: picks the first page once, at start, by whether
// an access token is held. Later changes of the session are the pages' business (sign-in
// replaces the login page by the home page, sign-out the other way round), with the pages the
// window makes for them (MainWindow as AppPages).
#include <QString>

class MainWindow;

class CorvaneApp {
public:
    static inline const QString title = QStringLiteral("Corvane");

    // Shows the first page in the window.
    static void build(MainWindow& window);
};
