/*
 * Keeps the endpoints as plain mutable statics that start from the build's default host, and
 * rebuilds a realtime address from the parts of a REST one.
 */
#include "core/api_config.h"

#include <QUrl>

QString ApiConfig::defaultBaseUrl() { return QStringLiteral("https://" CORVANE_DEFAULT_HOST "/api/v1"); }
QString ApiConfig::defaultWsUrl() { return QStringLiteral("wss://" CORVANE_DEFAULT_HOST "/ws"); }

QString ApiConfig::baseUrl = ApiConfig::defaultBaseUrl();
QString ApiConfig::wsUrl = ApiConfig::defaultWsUrl();
QString ApiConfig::updateBaseUrl;

QString stripTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

QString deriveWsUrl(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return ApiConfig::defaultWsUrl();
    // Without a scheme the text parses with no host: "localhost:8080" reads as scheme "localhost",
    // so it ends in the default below.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return ApiConfig::defaultWsUrl();

    const QString scheme = url.scheme().toLower();
    const QString wsScheme = (scheme == u"http" || scheme == u"ws") ? QStringLiteral("ws") : QStringLiteral("wss");
    const int port = url.port();
    const bool defaultPort = (scheme == u"http" && port == 80) || (scheme == u"https" && port == 443);

    QUrl out;
    out.setScheme(wsScheme);
    out.setHost(url.host());
    if (port != -1 && !defaultPort) out.setPort(port);
    out.setPath(QStringLiteral("/ws"));
    return out.toString(QUrl::FullyEncoded);
}
