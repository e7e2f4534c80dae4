/*
 * Keeps secure values in one in-process hash that reads, writes and deletes share through
 * values(), with readSecureJson parsing the text readSecure returns, so entries last only as long
 * as the process.
 */
#include "core/secure_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace vx {

namespace {
// Placeholder storage until the keyring and file backends land.
QHash<QString, QString> &values()
{
    static QHash<QString, QString> v;
    return v;
}
} // namespace

QCoro::Task<bool> writeSecure(const QString &key, const std::optional<QString> &value, SecureStorage *,
                              int)
{
    // No value means removal, so a later read answers nullopt rather than an empty text.
    if (value)
        values().insert(key, *value);
    else
        values().remove(key);
    co_return true;
}

QCoro::Task<std::optional<QString>> readSecure(const QString &key, SecureStorage *, int)
{
    if (!values().contains(key))
        co_return std::nullopt;
    co_return values().value(key);
}

QCoro::Task<QJsonValue> readSecureJson(const QString &key, SecureStorage *storage)
{
    const std::optional<QString> text = co_await readSecure(key, storage);
    if (!text)
        co_return QJsonValue::Null;
    // The brackets let a bare scalar parse as a document: 5 becomes [5] and comes back as 5. Empty
    // text gives no element and 1,2 gives two, so both end as Null.
    const QJsonDocument doc = QJsonDocument::fromJson(
        (QStringLiteral("[") + *text + QStringLiteral("]")).toUtf8());
    if (!doc.isArray() || doc.array().size() != 1)
        co_return QJsonValue::Null;
    co_return doc.array().at(0);
}

QCoro::Task<bool> deleteSecure(const QString &key, SecureStorage *)
{
    values().remove(key);
    co_return true;
}

QString encryptForStorage(const QString &text)
{
    return text;
}

QString decryptWithAppKey(const QString &text, CipherPadding)
{
    return text;
}

} // namespace vx
