#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/app_cipher.h"
#include "core/secure_storage.h"
#include "core/storage_keys.h"

namespace vx {

// Secure-store keys owned by the storage layer itself.
inline constexpr const char *sharedPreferencesKey = "SharedPreferences";
inline constexpr const char *secureAccountSuffix = "_app_config_service";

// Encrypted values in one storage. None of these throws: a failed write
// answers false, a failed or missing read answers nullopt, a value that does
// not decrypt reads as "". Only access-denied failures are retried, at once,
// up to retries times. The storage must outlive the task.
QCoro::Task<bool> writeSecureIn(SecureStorage &storage, const QString &key, const std::optional<QString> &value,
                                int retries = 5);
QCoro::Task<std::optional<QString>> readSecureIn(SecureStorage &storage, const QString &key, int retries = 5);
// The stored (encrypted) text under key, with the same retries; nullopt when absent or on a failure.
QCoro::Task<std::optional<QString>> readStoredIn(SecureStorage &storage, const QString &key, int retries = 5);
// The value a stored text stands for: nullopt above the bound, "" when it does not decrypt.
std::optional<QString> decryptStored(const QString &stored);
// The JSON value stored under key; QJsonValue::Null when absent or on any failure.
QCoro::Task<QJsonValue> readSecureJsonIn(SecureStorage &storage, const QString &key);
// Removes key directly; true when it is gone afterwards.
QCoro::Task<bool> deleteSecureIn(SecureStorage &storage, const QString &key, int retries = 5);

// What the services need of the secure store: encrypted values by key, with
// the failure rules of the functions above.
class SecureValues
{
public:
    virtual ~SecureValues();

    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // nullopt removes the key.
    virtual QCoro::Task<bool> write(const QString &key, const std::optional<QString> &value) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;
    // The JSON value stored under key; QJsonValue::Null when absent or on any failure.
    QCoro::Task<QJsonValue> readJson(const QString &key);

    // The client's reads and writes, by the key table (core/storage_keys.h).
    QCoro::Task<std::optional<QString>> readValue(SecureKey key);
    QCoro::Task<QJsonValue> readJsonValue(SecureKey key);
    QCoro::Task<bool> writeValue(SecureKey key, std::optional<QString> value);
    QCoro::Task<bool> removeValue(SecureKey key);
};

// appWord() + "_app_config_service".
QString secureAccountName();
// The secure store of one account on this machine: the OS keyring when one
// answers, else an encrypted file per account (see platform_secure_storage.h).
std::shared_ptr<SecureStorage> createPlatformSecureStorage(const QString &account);

// The secure store of the current app word. The word is a preference that can
// change while the client runs; told so, the store moves to the new word's
// account, and what the old account holds stays there.
class SecureStore final : public SecureValues
{
public:
    using StorageFactory = std::function<std::shared_ptr<SecureStorage>(const QString &account)>;

    explicit SecureStore(StorageFactory factory, int retries = 5);

    // Moves to the account of the current app word, when that is another one.
    void appWordChanged();
    QString account() const { return m_storage->account(); }
    // A password is kept only where the OS keyring holds it.
    bool isKeyring() const;

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const std::optional<QString> &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    StorageFactory m_factory;
    int m_retries;
    std::shared_ptr<SecureStorage> m_storage;
    // The values read so far, each with the stored text and store key it was decrypted from:
    // a stored text read again is not decrypted again.
    struct Decrypted
    {
        QString stored;
        QString cipherKey;
        std::optional<QString> value;
    };
    QHash<QString, Decrypted> m_decrypted;
    // A read that resumes after the store is gone keeps nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The account of the preference fallback: always the default app word's. The
// app word is itself a preference, so the fallback is read before the word is
// known and must stay where it is when the word changes.
QString preferencesAccountName();
// The secure store of preferencesAccountName, whatever the app word is.
std::shared_ptr<SecureStorage> preferencesSecureStorage();

} // namespace vx
