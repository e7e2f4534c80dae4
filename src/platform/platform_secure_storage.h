#pragma once

#include "core/async.h"
#include "core/secure_storage.h"

#include <memory>

namespace vx {

// The secure store of one account on this machine: the OS keyring when one
// answers, else FileSecureStorage. The choice is made at first use (one probe
// per process) and can be forced with VELMORIX_SECURE_BACKEND=keyring|file|auto.
class PlatformSecureStorage : public SecureStorage
{
public:
    static constexpr const char *backendVariable = "VELMORIX_SECURE_BACKEND";
    enum class Backend { Auto, Keyring, File };

    explicit PlatformSecureStorage(const QString &account);
    ~PlatformSecureStorage() override;

    QString account() const override { return m_account; }
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<Status> write(const QString &key, const QString &value) override;
    QCoro::Task<Status> remove(const QString &key) override;

    // The backend in use; Auto until the first operation chose one.
    Backend backend() const { return m_chosen; }

    // The backend forced by the environment, Auto when none is.
    static Backend forcedBackend();
    // Forgets the process-wide probe result (tests).
    static void resetProbe();

private:
    QCoro::Task<SecureStorage *> target();

    QString m_account;
    std::shared_ptr<SecureStorage> m_backend;
    Backend m_chosen = Backend::Auto;
    bool m_choosing = false;
    Notifier m_chosenNotifier;
};

} // namespace vx
