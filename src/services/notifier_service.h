#pragma once
// Desktop notifications of the main process (new alerts).
//
// The platform's own service comes first: toast notifications under the application name
// "Corvane" on Windows, the desktop notification service on the session bus elsewhere. When
// that service was set up but refuses one notification, the tray icon's message shows it
// instead; when it could not be set up at all, no notification is shown for the rest of the
// run. Title and body are plain text, so a direction control in them (an alert's rule name
// comes from the backend) shows as its escape ("\u202E") rather than reorder what is read;
// clicking the notification runs its action. Nothing here throws or reports an error: a
// notification that cannot be shown is dropped.
#include <QString>
#include <functional>
#include <memory>

class NotifierBackend;

class NotifierService {
public:
    static NotifierService& instance();
    ~NotifierService();

    static inline const QString appName = QStringLiteral("Corvane");

    // Replaces the platform backend (null: none). Only before init() has succeeded.
    void setBackend(std::unique_ptr<NotifierBackend> backend);
    // Sets the platform backend up; does nothing once ready.
    void init();
    bool isReady() const { return _ready; }

    // The way used when the ready platform backend refuses a notification: attached once the
    // tray is up, removed with it (null).
    void setFallback(std::unique_ptr<NotifierBackend> fallback);
    bool hasFallback() const { return _fallback != nullptr; }

    // Lets go of both backends and forgets the set-up, as before init(): the shell does when
    // the main window goes (the platform's objects must not outlive the application object),
    // and tests start over with it.
    void reset();

    // What a notification can show. A longer title or body is cut there and ends in "…": a
    // 20 MB alert message would otherwise go whole to the notification service.
    static constexpr qsizetype maxTitleLength = 256;
    static constexpr qsizetype maxBodyLength = 1024;
    // What a notification shows of `text`: its direction controls as escapes, the whole when
    // that fits in `max` characters, else its start (never half an escape or a surrogate pair)
    // and "…", `max` characters at most.
    static QString shown(const QString& text, qsizetype max);

    // Shows one notification; `onClick` runs when the user clicks it. Nothing while not ready.
    void toast(const QString& title, const QString& body, std::function<void()> onClick);

private:
    NotifierService();

    void _showFallback(const QString& title, const QString& body, std::function<void()> onClick);

    std::unique_ptr<NotifierBackend> _backend;
    std::unique_ptr<NotifierBackend> _fallback;
    bool _ready = false;
    bool _backendChosen = false;
};
