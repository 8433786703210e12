#pragma once
// A loopback port that refuses every connection for as long as this object lives.
//
// A port that was listened on and closed again is free for anyone: on a machine running other
// test processes the system may hand it to one of their servers a moment later, and the
// "refused" connection then reaches that server. This one stays bound (never listening, not
// shared), so the system gives it to no one else and each connection to it is refused at once.
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

class RefusedPort {
public:
    RefusedPort() {
        _bound = _socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress);
    }

    bool isBound() const { return _bound; }
    quint16 port() const { return _socket.localPort(); }
    // "<scheme>://127.0.0.1:<port><path>"
    QString url(const QString& scheme, const QString& path = QString()) const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(path);
    }

private:
    QTcpSocket _socket;
    bool _bound = false;
};
