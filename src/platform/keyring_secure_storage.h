#pragma once

#include "core/secure_storage.h"

#include <chrono>

namespace vx {

// Secure storage in the OS keyring (Secret Service over D-Bus), one service
// name per account. The calls run on a thread of their own: the event loop
// never waits for the keyring.
class KeyringSecureStorage : public SecureStorage
{
public:
    explicit KeyringSecureStorage(const QString &account);

    QString account() const override { return m_account; }
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<Status> write(const QString &key, const QString &value) override;
    QCoro::Task<Status> remove(const QString &key) override;

    // Whether a keyring answers for account within timeout (a lookup that
    // finds the entry or reports it missing).
    static QCoro::Task<bool> probe(const QString &account, std::chrono::milliseconds timeout);

private:
    QString m_account;
};

} // namespace vx
