#include "platform/secure_store.h"

#include "core/app_statics.h"
#include "core/build_settings.h"
#include "platform/platform_secure_storage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <coroutine>

namespace vx {

QString secureAccountName()
{
    return appWord() + QString::fromLatin1(secureAccountSuffix);
}

std::shared_ptr<SecureStorage> createPlatformSecureStorage(const QString &account)
{
    return std::make_shared<PlatformSecureStorage>(account);
}

QString preferencesAccountName()
{
    return QString::fromLatin1(defaultAppWord) + QString::fromLatin1(secureAccountSuffix);
}

std::shared_ptr<SecureStorage> preferencesSecureStorage()
{
    static const std::shared_ptr<SecureStorage> instance =
        std::make_shared<PlatformSecureStorage>(preferencesAccountName());
    return instance;
}

QCoro::Task<bool> writeSecureIn(SecureStorage &storage, const QString &key, const std::optional<QString> &value,
                                int retries)
{
    if (!value)
        co_return co_await deleteSecureIn(storage, key, retries);
    // A value that cannot be encrypted is not written, and the old one stays; nor is one above
    // the bound, as every start reads the store whole.
    const QString encrypted = encryptForStorage(*value);
    if (encrypted.isEmpty() || encrypted.size() > BuildSettings::storedValueMaxBytes())
        co_return false;
    // The backends replace a value in one step, so readers never see the key missing.
    const SecureStorage::Status status = co_await storage.write(key, encrypted);
    if (status == SecureStorage::Status::Ok)
        co_return true;
    if (status == SecureStorage::Status::AccessDenied && retries > 0)
        co_return co_await writeSecureIn(storage, key, value, retries - 1);
    co_return false;
}

QCoro::Task<std::optional<QString>> readStoredIn(SecureStorage &storage, const QString &key, int retries)
{
    const SecureStorage::ReadResult result = co_await storage.read(key);
    switch (result.status) {
    case SecureStorage::Status::Ok:
        co_return result.value;
    case SecureStorage::Status::AccessDenied:
        if (retries > 0)
            co_return co_await readStoredIn(storage, key, retries - 1);
        co_return std::nullopt;
    case SecureStorage::Status::NotFound:
    case SecureStorage::Status::Failed:
        break;
    }
    co_return std::nullopt;
}

std::optional<QString> decryptStored(const QString &stored)
{
    // One stored before values were bounded reads as absent.
    if (stored.size() > BuildSettings::storedValueMaxBytes())
        return std::nullopt;
    return decryptWithAppKey(stored, CipherPadding::Pkcs7);
}

QCoro::Task<std::optional<QString>> readSecureIn(SecureStorage &storage, const QString &key, int retries)
{
    const std::optional<QString> stored = co_await readStoredIn(storage, key, retries);
    co_return stored ? decryptStored(*stored) : std::nullopt;
}

namespace {

QJsonValue jsonOf(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return QJsonValue::Null;
    // Wrapped in an array so scalars decode too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        (QStringLiteral("[") + *text + QStringLiteral("]")).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return QJsonValue::Null;
    return doc.array().at(0);
}

} // namespace

QCoro::Task<QJsonValue> readSecureJsonIn(SecureStorage &storage, const QString &key)
{
    const std::optional<QString> text = co_await readSecureIn(storage, key);
    co_return jsonOf(text);
}

QCoro::Task<std::optional<QString>> SecureValues::readValue(SecureKey key)
{
    const QString name = key.key();
    co_return co_await read(name);
}

QCoro::Task<QJsonValue> SecureValues::readJsonValue(SecureKey key)
{
    const QString name = key.key();
    co_return co_await readJson(name);
}

QCoro::Task<bool> SecureValues::writeValue(SecureKey key, std::optional<QString> value)
{
    const QString name = key.key();
    co_return co_await write(name, value);
}

QCoro::Task<bool> SecureValues::removeValue(SecureKey key)
{
    const QString name = key.key();
    co_return co_await remove(name);
}

QCoro::Task<bool> deleteSecureIn(SecureStorage &storage, const QString &key, int retries)
{
    const SecureStorage::Status status = co_await storage.remove(key);
    if (status == SecureStorage::Status::Ok)
        co_return true;
    if (status == SecureStorage::Status::AccessDenied && retries > 0)
        co_return co_await deleteSecureIn(storage, key, retries - 1);
    co_return false;
}

SecureValues::~SecureValues() = default;

QCoro::Task<QJsonValue> SecureValues::readJson(const QString &key)
{
    const std::optional<QString> text = co_await read(key);
    co_return jsonOf(text);
}

SecureStore::SecureStore(StorageFactory factory, int retries)
    : m_factory(std::move(factory)), m_retries(retries), m_storage(m_factory(secureAccountName()))
{
}

void SecureStore::appWordChanged()
{
    const QString account = secureAccountName();
    if (m_storage->account() != account) {
        m_storage = m_factory(account);
        m_decrypted.clear();
    }
}

bool SecureStore::isKeyring() const
{
    const auto *platform = dynamic_cast<const PlatformSecureStorage *>(m_storage.get());
    return platform && platform->backend() == PlatformSecureStorage::Backend::Keyring;
}

// Each operation keeps the storage it started on alive, even when the store moves meanwhile.
QCoro::Task<std::optional<QString>> SecureStore::read(const QString &key)
{
    const std::shared_ptr<SecureStorage> storage = m_storage;
    const std::weak_ptr<int> alive = m_alive;
    const std::optional<QString> stored = co_await readStoredIn(*storage, key, m_retries);
    if (!stored)
        co_return std::nullopt;
    // Only what the current account holds is kept.
    if (alive.expired() || storage != m_storage)
        co_return decryptStored(*stored);
    const QString cipherKey = builtInCipherKey();
    const auto kept = m_decrypted.constFind(key);
    if (kept != m_decrypted.cend() && kept->cipherKey == cipherKey && kept->stored == *stored)
        co_return kept->value;
    const std::optional<QString> value = decryptStored(*stored);
    m_decrypted.insert(key, Decrypted{*stored, cipherKey, value});
    co_return value;
}

// The services that write through a store are made and ended with it: when it has gone by the
// time a write ends, so has whoever awaits the write, and that caller is left asleep rather than
// resumed into objects that are gone. The change itself still reaches the storage.
QCoro::Task<bool> SecureStore::write(const QString &key, const std::optional<QString> &value)
{
    const std::shared_ptr<SecureStorage> storage = m_storage;
    const std::weak_ptr<int> alive = m_alive;
    const bool written = co_await writeSecureIn(*storage, key, value, m_retries);
    if (alive.expired())
        co_await std::suspend_always{};
    co_return written;
}

QCoro::Task<bool> SecureStore::remove(const QString &key)
{
    const std::shared_ptr<SecureStorage> storage = m_storage;
    const std::weak_ptr<int> alive = m_alive;
    const bool removed = co_await deleteSecureIn(*storage, key, m_retries);
    if (alive.expired())
        co_await std::suspend_always{};
    co_return removed;
}

} // namespace vx
