#pragma once
// Persists the endpoint settings (preferences store) and the two session tokens (credential
// store) across runs. Before init() has opened the store, the writing operations do nothing.
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/credential_store.h"

class QSettings;

class SessionStore {
public:
    static SessionStore& instance();

    // Opens the preferences store and loads endpoints and tokens into ApiConfig and
    // ApiClient::instance(). `credentials` defaults to the platform keychain.
    QCoro::Task<> init(std::unique_ptr<CredentialStore> credentials = nullptr);
    // Writes both tokens. A store that refuses (a keyring prompt cancelled) leaves the session
    // working for this run only; lastSaveError() then says why.
    QCoro::Task<> save();
    // The failure of the last save(), or none when it stored both tokens.
    std::optional<QString> lastSaveError() const { return _lastSaveError; }
    // Takes a new REST base (trailing "/" removed) and its derived realtime URL at once.
    void saveApiUrl(const QString& url);
    void saveUpdateBaseUrl(const QString& url);
    // Removes both tokens; the endpoints stay.
    QCoro::Task<> clear();

    bool isOpen() const { return _settings != nullptr; }
    QSettings* settings() const { return _settings.get(); }
    // Drops the store handle (tests start over with a fresh profile).
    void close();

private:
    std::unique_ptr<QSettings> _settings;
    std::unique_ptr<CredentialStore> _credentials;
    std::optional<QString> _lastSaveError;
};
