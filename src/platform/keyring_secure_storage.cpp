#include "platform/keyring_secure_storage.h"

#include "core/async.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <functional>
#include <memory>

namespace vx {

namespace {

// A keyring call that does not answer within this time counts as failed.
constexpr std::chrono::milliseconds operationTimeout{15000};
// How long the end of the process waits for a keyring call still out.
constexpr int exitWaitMs = 1000;

SecureStorage::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecureStorage::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecureStorage::Status::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecureStorage::Status::AccessDenied;
    default:
        return SecureStorage::Status::Failed;
    }
}

// Reaching the keyring may block the calling thread: a session bus started on demand, a bus
// that accepts and never answers. Every keyring call runs on this thread, so the event loop
// (and the window's first frame) never waits for one.
struct KeyringThread
{
    QThread *thread = nullptr;
    QObject *context = nullptr;
};

void stopKeyringThread();

KeyringThread &keyringThread()
{
    static KeyringThread instance = [] {
        KeyringThread made{new QThread, new QObject};
        made.thread->setObjectName(QStringLiteral("keyring"));
        made.context->moveToThread(made.thread);
        made.thread->start();
        qAddPostRoutine(&stopKeyringThread);
        return made;
    }();
    return instance;
}

void stopKeyringThread()
{
    KeyringThread &keyring = keyringThread();
    keyring.thread->quit();
    // A call still blocked there keeps the thread, and the process ends around it.
    if (!keyring.thread->wait(QDeadlineTimer(exitWaitMs)))
        return;
    delete keyring.context;
    delete keyring.thread;
    keyring = {};
}

struct JobOutcome
{
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// One call's result, handed from the keyring thread to the caller's.
struct JobCall
{
    Latch ended;
    JobOutcome outcome;
};

QCoro::Task<> waitEnded(std::shared_ptr<JobCall> call)
{
    co_await call->ended.wait();
}

// Runs the job makeJob builds on the keyring thread; nullopt when it has not ended within the
// timeout (it is left to end, or not, on its own).
QCoro::Task<std::optional<JobOutcome>> runJob(std::function<QKeychain::Job *()> makeJob,
                                              std::chrono::milliseconds timeout)
{
    QObject *keyring = keyringThread().context;
    if (!keyring)
        co_return std::nullopt;
    auto call = std::make_shared<JobCall>();
    QObject *caller = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        keyring,
        [makeJob, call, caller] {
            QKeychain::Job *job = makeJob();
            QObject::connect(job, &QKeychain::Job::finished, job, [call, caller](QKeychain::Job *done) {
                JobOutcome outcome{done->error(), {}};
                if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(done))
                    outcome.text = read->textData();
                QMetaObject::invokeMethod(
                    caller,
                    [call, outcome] {
                        call->outcome = outcome;
                        call->ended.open();
                    },
                    Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
    QCoro::Task<bool> ended = withTimeout(waitEnded(call), timeout);
    if (!co_await std::move(ended))
        co_return std::nullopt;
    co_return call->outcome;
}

} // namespace

KeyringSecureStorage::KeyringSecureStorage(const QString &account)
    : m_account(account)
{
}

QCoro::Task<SecureStorage::ReadResult> KeyringSecureStorage::read(const QString &key)
{
    const QString account = m_account;
    const std::function<QKeychain::Job *()> makeJob = [account, key] {
        auto *job = new QKeychain::ReadPasswordJob(account);
        job->setKey(key);
        return job;
    };
    const std::optional<JobOutcome> outcome = co_await runJob(makeJob, operationTimeout);
    if (!outcome)
        co_return ReadResult{Status::Failed, {}};
    const Status status = statusOf(outcome->error);
    co_return ReadResult{status, status == Status::Ok ? outcome->text : QString()};
}

QCoro::Task<SecureStorage::Status> KeyringSecureStorage::write(const QString &key, const QString &value)
{
    const QString account = m_account;
    const std::function<QKeychain::Job *()> makeJob = [account, key, value] {
        auto *job = new QKeychain::WritePasswordJob(account);
        job->setKey(key);
        job->setTextData(value);
        return job;
    };
    const std::optional<JobOutcome> outcome = co_await runJob(makeJob, operationTimeout);
    co_return outcome ? statusOf(outcome->error) : Status::Failed;
}

QCoro::Task<SecureStorage::Status> KeyringSecureStorage::remove(const QString &key)
{
    const QString account = m_account;
    const std::function<QKeychain::Job *()> makeJob = [account, key] {
        auto *job = new QKeychain::DeletePasswordJob(account);
        job->setKey(key);
        return job;
    };
    const std::optional<JobOutcome> outcome = co_await runJob(makeJob, operationTimeout);
    if (!outcome)
        co_return Status::Failed;
    const Status status = statusOf(outcome->error);
    co_return status == Status::NotFound ? Status::Ok : status;
}

QCoro::Task<bool> KeyringSecureStorage::probe(const QString &account, std::chrono::milliseconds timeout)
{
    const std::function<QKeychain::Job *()> makeJob = [account] {
        auto *job = new QKeychain::ReadPasswordJob(account);
        job->setKey(QStringLiteral("__probe__"));
        return job;
    };
    const std::optional<JobOutcome> outcome = co_await runJob(makeJob, timeout);
    co_return outcome && (outcome->error == QKeychain::NoError || outcome->error == QKeychain::EntryNotFound);
}

} // namespace vx
