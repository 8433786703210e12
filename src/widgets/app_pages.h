#pragma once
// The two pages a page cannot make itself, because they belong to the application above it:
// the home page that follows a sign-in and the login page that follows a sign-out. The window
// that holds the page stack makes them; a page finds it with AppPages::of(this).
class QWidget;

class AppPages {
public:
    virtual ~AppPages() = default;

    // The page after sign-in.
    virtual QWidget* buildHomePage() const = 0;
    // The page after sign-out.
    virtual QWidget* buildLoginPage() const = 0;

    // The maker that holds `widget`, or null.
    static const AppPages* of(const QWidget* widget);
};
