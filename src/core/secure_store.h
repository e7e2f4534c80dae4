#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class SecureStorage;

// Encrypted key-value storage. None of these throws: a failed write answers
// false, a failed or missing read answers nullopt, a value that does not
// decrypt reads as "". storage null means the registered secure store.
QCoro::Task<bool> writeSecure(const QString &key, const std::optional<QString> &value,
                              SecureStorage *storage = nullptr, int retries = 5);
QCoro::Task<std::optional<QString>> readSecure(const QString &key, SecureStorage *storage = nullptr,
                                               int retries = 5);
// The JSON value stored under key; QJsonValue::Null when absent or on any failure.
QCoro::Task<QJsonValue> readSecureJson(const QString &key, SecureStorage *storage = nullptr);
// Removes key directly; true when it is gone afterwards.
QCoro::Task<bool> deleteSecure(const QString &key, SecureStorage *storage = nullptr);

// The app cipher: base64 of a random 16-byte IV followed by base64 of the
// AES-256-CTR ciphertext. Any failure gives "".
QString encryptForStorage(const QString &text);
enum class CipherPadding { Pkcs7, None };
QString decryptWithAppKey(const QString &text, CipherPadding padding = CipherPadding::Pkcs7);

} // namespace vx
