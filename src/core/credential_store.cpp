#include "core/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <functional>
#include <memory>
#include <qcoro/qcorofuture.h>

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

// The keychain's jobs run on a thread of their own. The first one loads the desktop's secret
// service library and agrees on a session with the service, and every one takes round trips
// to it: on the window's thread each step would wait for a turn of its event loop, and a
// start-up read would wait behind the first frames. The thread ends with the application
// object.
class KeychainThread {
public:
    static QObject* context() {
        static KeychainThread* const instance = new KeychainThread;  // stopped, never destroyed
        return &instance->_context;
    }

private:
    KeychainThread() {
        _thread.setObjectName(QStringLiteral("keychain"));
        _thread.start();
        _context.moveToThread(&_thread);
        qAddPostRoutine([] {
            QThread* thread = context()->thread();
            thread->quit();
            thread->wait();
        });
    }

    QThread _thread;
    QObject _context;
};

// What a finished job leaves for its caller.
struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString text;  // a read's answer
};

// Makes the job with `make` on the keychain thread, starts it, and resumes on the caller's
// thread once it has finished. A job that never ran (the application is going) counts as
// failed.
QCoro::Task<JobOutcome> runOnKeychainThread(std::function<QKeychain::Job*()> make) {
    struct Shared {
        QPromise<void> promise;
        JobOutcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    shared->promise.start();
    QFuture<void> finished = shared->promise.future();
    QMetaObject::invokeMethod(KeychainThread::context(), [shared, make = std::move(make)] {
        QKeychain::Job* job = make();
        job->setAutoDelete(true);  // deleted after `finished` has been delivered
        QObject::connect(job, &QKeychain::Job::finished, job, [shared](QKeychain::Job* done) {
            shared->outcome.error = done->error();
            shared->outcome.errorString = done->errorString();
            if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                shared->outcome.text = read->textData();
            shared->promise.finish();
        });
        job->start();
    });
    co_await finished;
    co_return shared->outcome;
}

// The platform keychain through QtKeychain. Its plain-text fallback stays off: a token is
// never written anywhere but the protected store.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service) : _service(std::move(service)) {}

    QString lastError() const override { return _lastError; }

    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Each task is made before it is awaited: this compiler destroys a lambda made inside
        // a co_await expression twice.
        QCoro::Task<JobOutcome> job = runOnKeychainThread([service = _service, key] {
            return prepared(new QKeychain::ReadPasswordJob(service), key);
        });
        const JobOutcome done = co_await std::move(job);
        if (done.error != QKeychain::NoError) co_return std::nullopt;
        co_return done.text;
    }

    QCoro::Task<bool> write(QString key, QString value) override {
        QCoro::Task<JobOutcome> job = runOnKeychainThread([service = _service, key, value] {
            auto* made = new QKeychain::WritePasswordJob(service);
            made->setTextData(value);
            return prepared(made, key);
        });
        const JobOutcome done = co_await std::move(job);
        if (done.error == QKeychain::NoError) co_return true;
        _lastError = done.errorString;
        co_return false;
    }

    QCoro::Task<bool> remove(QString key) override {
        QCoro::Task<JobOutcome> job = runOnKeychainThread([service = _service, key] {
            return prepared(new QKeychain::DeletePasswordJob(service), key);
        });
        const JobOutcome done = co_await std::move(job);
        co_return done.error == QKeychain::NoError || done.error == QKeychain::EntryNotFound;
    }

private:
    static QKeychain::Job* prepared(QKeychain::Job* job, const QString& key) {
        job->setInsecureFallback(false);
        job->setKey(key);
        return job;
    }

    QString _service;
    QString _lastError;
};

}  // namespace

std::unique_ptr<CredentialStore> makeKeychainCredentialStore(const QString& service) {
    return std::make_unique<KeychainCredentialStore>(service);
}
