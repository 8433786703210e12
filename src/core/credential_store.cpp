#include "core/credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
    const auto it = entries.constFind(key);
    if (it == entries.constEnd()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<bool> MemoryCredentialStore::write(QString key, QString value) {
    entries.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemoryCredentialStore::remove(QString key) {
    entries.remove(key);
    co_return true;
}

namespace {

// The platform keychain through QtKeychain. Its plain-text fallback stays off: a token is
// never written anywhere but the protected store.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service) : _service(std::move(service)) {}

    QString lastError() const override { return _lastError; }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto* job = new QKeychain::ReadPasswordJob(_service);
        prepare(job, key);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() != QKeychain::NoError) co_return std::nullopt;
        co_return job->textData();
    }

    QCoro::Task<bool> write(QString key, QString value) override {
        auto* job = new QKeychain::WritePasswordJob(_service);
        prepare(job, key);
        job->setTextData(value);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        if (job->error() == QKeychain::NoError) co_return true;
        _lastError = job->errorString();
        co_return false;
    }

    QCoro::Task<bool> remove(QString key) override {
        auto* job = new QKeychain::DeletePasswordJob(_service);
        prepare(job, key);
        job->start();
        co_await qCoro(job, &QKeychain::Job::finished);
        const auto error = job->error();
        co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
    }

private:
    static void prepare(QKeychain::Job* job, const QString& key) {
        job->setAutoDelete(true);  // deleted after `finished` has been delivered
        job->setInsecureFallback(false);
        job->setKey(key);
    }

    QString _service;
    QString _lastError;
};

}  // namespace

std::unique_ptr<CredentialStore> makeKeychainCredentialStore(const QString& service) {
    return std::make_unique<KeychainCredentialStore>(service);
}
