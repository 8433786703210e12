/*
 * Moves endpoints between QSettings and ApiConfig, and tokens between the credential store and
 * ApiClient. init() fills both from storage and installs save() and clear() as the saved_tokens
 * hooks, so the client can reach this store without calling it directly. Without open stores
 * save() and clear() return early, while the two URL setters still change ApiConfig for the
 * current run.
 */
#include "core/session_store.h"

#include <QSettings>

#include "core/api_client.h"
#include "core/api_config.h"
#include "core/preferences.h"
#include "core/saved_tokens.h"

namespace {
const QString kApiBaseUrl = QStringLiteral("api_base_url");
const QString kApiWsUrl = QStringLiteral("api_ws_url");
const QString kUpdateBaseUrl = QStringLiteral("update_base_url");
const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
}  // namespace

SessionStore& SessionStore::instance() {
    static SessionStore store;
    return store;
}

QCoro::Task<> SessionStore::init(std::unique_ptr<CredentialStore> credentials) {
    _settings = Preferences::open();
    _credentials = credentials ? std::move(credentials)
                               : makeKeychainCredentialStore(Preferences::credentialService());
    // The client saves a renewed token and clears a signed-out session through this store.
    saved_tokens::save = [] { return SessionStore::instance().save(); };
    saved_tokens::clear = [] { return SessionStore::instance().clear(); };

    // An endpoint never saved falls back to its default; the update address falls back to an empty
    // string.
    ApiConfig::baseUrl = _settings->value(kApiBaseUrl, ApiConfig::defaultBaseUrl()).toString();
    ApiConfig::wsUrl = _settings->value(kApiWsUrl, ApiConfig::defaultWsUrl()).toString();
    ApiConfig::updateBaseUrl = _settings->value(kUpdateBaseUrl, QString()).toString();

    // The store may be replaced while a read is pending (tests), so keep a raw pointer per read.
    CredentialStore* store = _credentials.get();
    ApiClient& client = ApiClient::instance();
    // Both asked at once: a keychain answers them one after the other without waiting for the
    // caller in between.
    QCoro::Task<std::optional<QString>> access = store->read(kAccessToken);
    QCoro::Task<std::optional<QString>> refresh = store->read(kRefreshToken);
    // QCoro tasks start when called, so both reads are already under way; the refresh token is
    // assigned only after the access token has arrived.
    client.accessToken = co_await std::move(access);
    client.refreshToken = co_await std::move(refresh);
}

QCoro::Task<> SessionStore::save() {
    // Reset before the early return, so an error from an earlier save is not taken for this one's.
    _lastSaveError.reset();
    if (!_settings || !_credentials) co_return;
    CredentialStore* store = _credentials.get();
    const ApiClient& client = ApiClient::instance();
    const bool access = co_await store->write(kAccessToken, client.accessToken.value_or(QString()));
    const bool refresh =
        co_await store->write(kRefreshToken, client.refreshToken.value_or(QString()));
    // The refresh token is written even if the access token failed, and either failure counts. An
    // empty reason is replaced, so the error text is never blank.
    if (!access || !refresh) {
        const QString why = store->lastError();
        _lastSaveError = why.isEmpty() ? QStringLiteral("写入失败") : why;
    }
}

void SessionStore::saveApiUrl(const QString& url) {
    const QString base = stripTrailingSlashes(url);
    ApiConfig::baseUrl = base;
    // Derived from the stripped base, and set before the settings check so the new address applies
    // even when nothing can be stored.
    ApiConfig::wsUrl = deriveWsUrl(base);
    if (!_settings) return;
    _settings->setValue(kApiBaseUrl, ApiConfig::baseUrl);
    _settings->setValue(kApiWsUrl, ApiConfig::wsUrl);
    // Writes to storage now instead of leaving it to QSettings' own later sync.
    _settings->sync();
}

void SessionStore::saveUpdateBaseUrl(const QString& url) {
    ApiConfig::updateBaseUrl = stripTrailingSlashes(url.trimmed());
    if (!_settings) return;
    _settings->setValue(kUpdateBaseUrl, ApiConfig::updateBaseUrl);
    _settings->sync();
}

// Only the stored copies are removed here; the tokens held by ApiClient are not touched.
QCoro::Task<> SessionStore::clear() {
    if (!_settings || !_credentials) co_return;
    CredentialStore* store = _credentials.get();
    co_await store->remove(kAccessToken);
    co_await store->remove(kRefreshToken);
}

// The hooks set by init() stay installed, but save() and clear() now return early until init()
// runs again. Values already loaded into ApiConfig and ApiClient remain.
void SessionStore::close() {
    _settings.reset();
    _credentials.reset();
}
