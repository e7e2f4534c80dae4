#include "platform/keyring_secure_storage.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

namespace vx {

namespace {

// A keyring call that does not answer within this time counts as failed.
constexpr std::chrono::milliseconds operationTimeout{15000};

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

// Runs job to completion; the job is deleted afterwards, also when it outlives the timeout.
QCoro::Task<std::optional<QKeychain::Error>> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return std::nullopt;
    }
    const QKeychain::Error error = job->error();
    job->deleteLater();
    co_return error;
}

} // namespace

KeyringSecureStorage::KeyringSecureStorage(const QString &account)
    : m_account(account)
{
}

QCoro::Task<SecureStorage::ReadResult> KeyringSecureStorage::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_account);
    job->setKey(key);
    job->setAutoDelete(false);
    const std::optional<QKeychain::Error> error = co_await runJob(job, operationTimeout);
    if (!error)
        co_return ReadResult{Status::Failed, {}};
    const Status status = statusOf(*error);
    // The job is deleted later, not yet: its text is still there.
    co_return ReadResult{status, status == Status::Ok ? job->textData() : QString()};
}

QCoro::Task<SecureStorage::Status> KeyringSecureStorage::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(m_account);
    job->setKey(key);
    job->setTextData(value);
    const std::optional<QKeychain::Error> error = co_await runJob(job, operationTimeout);
    co_return error ? statusOf(*error) : Status::Failed;
}

QCoro::Task<SecureStorage::Status> KeyringSecureStorage::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_account);
    job->setKey(key);
    const std::optional<QKeychain::Error> error = co_await runJob(job, operationTimeout);
    if (!error)
        co_return Status::Failed;
    const Status status = statusOf(*error);
    co_return status == Status::NotFound ? Status::Ok : status;
}

QCoro::Task<bool> KeyringSecureStorage::probe(const QString &account, std::chrono::milliseconds timeout)
{
    auto *job = new QKeychain::ReadPasswordJob(account);
    job->setKey(QStringLiteral("__probe__"));
    const std::optional<QKeychain::Error> error = co_await runJob(job, timeout);
    co_return error && (*error == QKeychain::NoError || *error == QKeychain::EntryNotFound);
}

} // namespace vx
