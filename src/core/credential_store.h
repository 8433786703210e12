#pragma once
// The per-user protected store of the two session tokens.
//
// Behind an interface so tests can use an in-memory store; the real one is the platform's
// keychain (never a plain-text fallback). Every call reports at most a boolean: a store that
// is locked or missing must not take the client down.
#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // No value when the entry is absent or cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;
    // Why the last failed call failed, in the store's words; empty when it gave none.
    virtual QString lastError() const { return {}; }
};

class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    QHash<QString, QString> entries;
};

// The operating system's keychain under one service name ("Corvane" for the user's own
// profile).
std::unique_ptr<CredentialStore> makeKeychainCredentialStore(const QString& service);
