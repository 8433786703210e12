#pragma once
// Process-wide endpoint settings. Never instantiated: start-up loads them from the
// preferences store, the settings and login pages change them.
#include <QString>

class ApiConfig {
public:
    ApiConfig() = delete;

    static QString baseUrl;        // REST base, e.g. "https://host/api/v1"
    static QString wsUrl;          // realtime endpoint, e.g. "wss://host/ws"
    static QString updateBaseUrl;  // update source; empty when none is configured

    // Built-in endpoints on the build's default host.
    static QString defaultBaseUrl();
    static QString defaultWsUrl();
};

// The realtime URL that belongs to a REST base URL: ws for http, wss otherwise, the same host,
// the port only when named and not the scheme's default, path "/ws". An empty or host-less
// address gives the built-in realtime endpoint.
QString deriveWsUrl(const QString& url);

// `url` without any trailing "/".
QString stripTrailingSlashes(QString url);
