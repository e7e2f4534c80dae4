/*
 * Picks the store for an account's secrets on first use and forwards each read, write and remove
 * to it. An environment variable can force the choice; otherwise one keyring probe decides, and
 * its answer is kept for the whole process. Once an object has its backend it keeps it, so values
 * do not move between stores while it lives.
 */
#include "platform/platform_secure_storage.h"

#include "platform/file_secure_storage.h"
#include "platform/keyring_secure_storage.h"

#include <QHash>
#include <QStandardPaths>

#include <mutex>
#include <optional>

namespace vx {

namespace {

// The probe is off the window's path: it may take the time a session bus started on demand
// needs, rather than give up on a keyring that holds the values of earlier runs.
constexpr std::chrono::milliseconds probeTimeout{10000};

// Empty until a probe has finished; false is a remembered answer too and is not probed again.
std::optional<bool> &keyringAnswers()
{
    static std::optional<bool> answers;
    return answers;
}

// One file store per account in the process: stores of one account share its values and
// the writes on their way.
std::shared_ptr<SecureStorage> sharedFileStorage(const QString &account)
{
    static std::mutex lock;
    // Weak pointers let a store go with its last user; the next request for that account then
    // builds a new one.
    static QHash<QString, std::weak_ptr<FileSecureStorage>> stores;
    const std::lock_guard held(lock);
    const QString directory =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/secure");
    const QString name = directory + QLatin1Char('/') + account;
    std::shared_ptr<FileSecureStorage> store = stores.value(name).lock();
    if (!store) {
        store = std::make_shared<FileSecureStorage>(account, directory);
        stores.insert(name, store);
    }
    return store;
}

} // namespace

PlatformSecureStorage::PlatformSecureStorage(const QString &account)
    : m_account(account)
{
}

PlatformSecureStorage::~PlatformSecureStorage() = default;

PlatformSecureStorage::Backend PlatformSecureStorage::forcedBackend()
{
    // Case and surrounding spaces do not matter: " File " selects the file store. An unset or
    // unknown value means Auto.
    const QString value = qEnvironmentVariable(backendVariable).trimmed().toLower();
    if (value == QStringLiteral("keyring"))
        return Backend::Keyring;
    if (value == QStringLiteral("file"))
        return Backend::File;
    return Backend::Auto;
}

void PlatformSecureStorage::resetProbe()
{
    // Objects that already hold a backend keep it; only later choices probe again.
    keyringAnswers().reset();
}

QCoro::Task<SecureStorage *> PlatformSecureStorage::target()
{
    // Calls arriving during the probe wait here, then find the backend set below instead of
    // starting a second probe.
    while (m_choosing)
        co_await m_chosenNotifier.wait();
    if (m_backend)
        co_return m_backend.get();

    Backend choice = forcedBackend();
    if (choice == Backend::Auto) {
        if (!keyringAnswers()) {
            BusyGuard choosing(m_choosing);
            keyringAnswers() = co_await KeyringSecureStorage::probe(m_account, probeTimeout);
        }
        choice = *keyringAnswers() ? Backend::Keyring : Backend::File;
    }
    // Keyring objects are separate for each owner, while file stores are shared by account.
    if (choice == Backend::Keyring)
        m_backend = std::make_shared<KeyringSecureStorage>(m_account);
    else
        m_backend = sharedFileStorage(m_account);
    m_chosen = choice;
    m_chosenNotifier.notifyAll();
    // The pointer is borrowed from m_backend, so this object must outlive the call that uses it.
    co_return m_backend.get();
}

QCoro::Task<SecureStorage::ReadResult> PlatformSecureStorage::read(const QString &key)
{
    SecureStorage *backend = co_await target();
    co_return co_await backend->read(key);
}

QCoro::Task<SecureStorage::Status> PlatformSecureStorage::write(const QString &key, const QString &value)
{
    SecureStorage *backend = co_await target();
    co_return co_await backend->write(key, value);
}

QCoro::Task<SecureStorage::Status> PlatformSecureStorage::remove(const QString &key)
{
    SecureStorage *backend = co_await target();
    co_return co_await backend->remove(key);
}

} // namespace vx
