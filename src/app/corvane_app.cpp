/*
 * Swaps the stack's whole content for one page, building only that page, without a transition.
 */
#include "app/corvane_app.h"

#include "app/main_window.h"
#include "core/api_client.h"

void CorvaneApp::build(MainWindow& window) {
    QWidget* first =
        ApiClient::instance().isSignedIn() ? window.buildHomePage() : window.buildLoginPage();
    window.stack()->replaceAll(first, PageTransition::none());
}
