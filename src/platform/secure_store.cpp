#include "platform/secure_store.h"

#include "core/app_statics.h"
#include "platform/preference_store.h"
#include "core/service_locator.h"
#include "platform/platform_secure_storage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vx {

namespace {

// Keeps the storage alive across suspensions when it comes from the locator.
struct ResolvedStorage
{
    std::shared_ptr<SecureStorage> owned;
    SecureStorage *storage = nullptr;
};

ResolvedStorage resolve(SecureStorage *given)
{
    if (given)
        return {nullptr, given};
    auto &locator = ServiceLocator::instance();
    std::shared_ptr<SecureStorage> s;
    if (locator.isReadySync<SecureStorage>())
        s = locator.tryGet<SecureStorage>();
    if (!s)
        s = defaultSecureStorage();
    return {s, s.get()};
}

} // namespace

QString secureAccountName()
{
    return appWord() + QString::fromLatin1(secureAccountSuffix);
}

std::shared_ptr<SecureStorage> createSecureStorage()
{
    return std::make_shared<PlatformSecureStorage>(secureAccountName());
}

void registerSecureStorage()
{
    ServiceLocator::instance().registerSingletonWithDependencies<SecureStorage>(
        [] { return createSecureStorage(); }, {typeid(PreferenceStore)});
}

std::shared_ptr<SecureStorage> defaultSecureStorage()
{
    static std::shared_ptr<SecureStorage> instance;
    if (!instance || instance->account() != secureAccountName())
        instance = createSecureStorage();
    return instance;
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

QCoro::Task<bool> writeSecure(const QString &key, const std::optional<QString> &value,
                              SecureStorage *storage, int retries)
{
    if (!value)
        co_return co_await deleteSecure(key, storage, retries);
    // A value that cannot be encrypted is not written, and the old one stays.
    const QString encrypted = encryptForStorage(*value);
    if (encrypted.isEmpty())
        co_return false;
    const ResolvedStorage target = resolve(storage);
    // The backends replace a value in one step, so readers never see the key missing.
    const SecureStorage::Status status = co_await target.storage->write(key, encrypted);
    if (status == SecureStorage::Status::Ok)
        co_return true;
    if (status == SecureStorage::Status::AccessDenied && retries > 0)
        co_return co_await writeSecure(key, value, target.storage, retries - 1);
    co_return false;
}

QCoro::Task<std::optional<QString>> readSecure(const QString &key, SecureStorage *storage, int retries)
{
    const ResolvedStorage target = resolve(storage);
    const SecureStorage::ReadResult result = co_await target.storage->read(key);
    switch (result.status) {
    case SecureStorage::Status::Ok:
        co_return decryptWithAppKey(result.value, CipherPadding::Pkcs7);
    case SecureStorage::Status::AccessDenied:
        if (retries > 0)
            co_return co_await readSecure(key, target.storage, retries - 1);
        co_return std::nullopt;
    case SecureStorage::Status::NotFound:
    case SecureStorage::Status::Failed:
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<QJsonValue> readSecureJson(const QString &key, SecureStorage *storage)
{
    const std::optional<QString> text = co_await readSecure(key, storage);
    if (!text || text->isEmpty())
        co_return QJsonValue::Null;
    // Wrapped in an array so scalars decode too.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        (QStringLiteral("[") + *text + QStringLiteral("]")).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        co_return QJsonValue::Null;
    co_return doc.array().at(0);
}

QCoro::Task<bool> deleteSecure(const QString &key, SecureStorage *storage, int retries)
{
    const ResolvedStorage target = resolve(storage);
    const SecureStorage::Status status = co_await target.storage->remove(key);
    if (status == SecureStorage::Status::Ok)
        co_return true;
    if (status == SecureStorage::Status::AccessDenied && retries > 0)
        co_return co_await deleteSecure(key, target.storage, retries - 1);
    co_return false;
}

} // namespace vx
