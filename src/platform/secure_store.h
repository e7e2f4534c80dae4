#pragma once

#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/app_cipher.h"
#include "core/secure_storage.h"

namespace vx {

// Secure-store keys owned by the storage layer itself.
inline constexpr const char *sharedPreferencesKey = "SharedPreferences";
inline constexpr const char *secureAccountSuffix = "_app_config_service";

// Encrypted key-value storage. None of these throws: a failed write answers
// false, a failed or missing read answers nullopt, a value that does not
// decrypt reads as "". storage null means the registered secure store, or,
// while none is registered and ready, the default instance of the current
// app word (the same account). Only access-denied failures are retried, at
// once, up to retries times.
QCoro::Task<bool> writeSecure(const QString &key, const std::optional<QString> &value,
                              SecureStorage *storage = nullptr, int retries = 5);
QCoro::Task<std::optional<QString>> readSecure(const QString &key, SecureStorage *storage = nullptr,
                                               int retries = 5);
// The JSON value stored under key; QJsonValue::Null when absent or on any failure.
QCoro::Task<QJsonValue> readSecureJson(const QString &key, SecureStorage *storage = nullptr);
// Removes key directly; true when it is gone afterwards.
QCoro::Task<bool> deleteSecure(const QString &key, SecureStorage *storage = nullptr,
                               int retries = 5);

// appWord() + "_app_config_service".
QString secureAccountName();
// A new secure store for the current app word: the OS keyring when one
// answers, else an encrypted file per account (see platform_secure_storage.h).
std::shared_ptr<SecureStorage> createSecureStorage();
// Registers createSecureStorage in the ServiceLocator, after PreferenceStore is
// ready. Call again after the app word changes to move to the new account.
void registerSecureStorage();
// The account of the preference fallback: always the default app word's. The
// app word is itself a preference, so the fallback is read before the word is
// known and must stay where it is when the word changes.
QString preferencesAccountName();
// The secure store of preferencesAccountName, whatever the app word is.
std::shared_ptr<SecureStorage> preferencesSecureStorage();
// The instance used while no secure store is registered and ready; re-created
// when the app word changes.
std::shared_ptr<SecureStorage> defaultSecureStorage();

} // namespace vx
