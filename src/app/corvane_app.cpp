#include "app/corvane_app.h"

#include "app/main_window.h"
#include "core/api_client.h"
#include "pages/home/home_page.h"
#include "pages/login/login_page.h"

void CorvaneApp::build(MainWindow& window) {
    QWidget* first = ApiClient::instance().isSignedIn() ? buildHomePage() : buildLoginPage();
    window.stack()->replaceAll(first, PageTransition::none());
}

QWidget* CorvaneApp::buildHomePage() {
    return new HomePage;
}

QWidget* CorvaneApp::buildLoginPage() {
    return new LoginPage;
}
