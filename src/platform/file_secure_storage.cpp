#include "platform/file_secure_storage.h"

#include "core/app_cipher.h"
#include "core/logging.h"
#include "core/word_check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSaveFile>
#include <QStandardPaths>


#include <optional>

namespace vx {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions groupOrOther =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

const QString formatField = QStringLiteral("format");
const QString entriesField = QStringLiteral("entries");
const QString valueField = QStringLiteral("value");
const QString macField = QStringLiteral("mac");

// Permission refused, as far as it can be told apart from other failures.
bool deniedPath(const QString &path, bool forWriting)
{
    const QFileInfo info(path);
    if (info.exists())
        return forWriting ? !info.isWritable() : !info.isReadable();
    const QFileInfo dir(info.absolutePath());
    return dir.exists() && !dir.isWritable();
}

// The MAC key: derived from the store key, so the cipher key itself is never used twice.
std::optional<QByteArray> macKey()
{
    const std::optional<QByteArray> storeKey = decodeBase64Strict(builtInCipherKey());
    if (!storeKey || storeKey->size() != cipherKeyLength)
        return std::nullopt;
    return QMessageAuthenticationCode::hash(QByteArrayLiteral("secure file entries"), *storeKey,
                                            QCryptographicHash::Sha256);
}

// Length-prefixed, so no two (account, key, value) triples share a message.
QByteArray macPart(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return QByteArray::number(bytes.size()) + ':' + bytes;
}

QByteArray entryMac(const QByteArray &key, const QString &account, const QString &name,
                    const QString &value)
{
    return QMessageAuthenticationCode::hash(macPart(account) + macPart(name) + macPart(value), key,
                                            QCryptographicHash::Sha256);
}

// Compares every byte whatever the first difference, so that the time taken tells nothing of
// where a guessed code goes wrong.
bool sameBytesInConstantTime(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    volatile unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

bool macMatches(const QByteArray &expected, const QJsonValue &stored)
{
    if (!stored.isString())
        return false;
    const std::optional<QByteArray> given = decodeBase64Strict(stored.toString());
    return given && sameBytesInConstantTime(*given, expected);
}

// Folders and files left by older versions, or by hand, may be wider than owner-only.
bool tighten(const QString &path, QFileDevice::Permissions wanted)
{
    const QFileInfo info(path);
    if (!info.exists() || !(info.permissions() & groupOrOther))
        return true;
    return QFile::setPermissions(path, wanted);
}

} // namespace

FileSecureStorage::FileSecureStorage(const QString &account, const QString &directory)
    : m_account(account)
    , m_directory(directory.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
                            + QStringLiteral("/secure")
                      : directory)
{
    if (isValidAccount(account))
        m_path = m_directory + QLatin1Char('/') + account + QStringLiteral(".json");
}

bool FileSecureStorage::isValidAccount(const QString &account)
{
    return isAsciiWord(account, 1, 64, QLatin1StringView("_.-")) && account != QStringLiteral(".")
        && account != QStringLiteral("..");
}

void FileSecureStorage::tightenModes() const
{
    tighten(m_directory, ownerOnlyDir);
    tighten(m_path, ownerOnlyFile);
}

bool FileSecureStorage::moveAside(const QString &reason) const
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = m_path + QLatin1String(damagedSuffix) + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    const QString name = QFileInfo(m_path).fileName();
    if (!QFile::rename(m_path, target)) {
        logMessage(QStringLiteral("[secure] warning: %1 %2 and could not be moved aside; left as it is")
                       .arg(name, reason));
        return false;
    }
    logMessage(QStringLiteral("[secure] warning: %1 %2; moved aside as %3, the account starts empty")
                   .arg(name, reason, QFileInfo(target).fileName()));
    return true;
}

FileSecureStorage::Loaded FileSecureStorage::load()
{
    if (m_path.isEmpty())
        return {Status::Failed, {}};
    QFile file(m_path);
    if (!file.exists())
        return {Status::NotFound, {}};
    tightenModes();
    if (!file.open(QIODevice::ReadOnly))
        return {deniedPath(m_path, false) ? Status::AccessDenied : Status::Failed, {}};
    const QByteArray data = file.readAll();
    // A read error says nothing about the content: leave the file alone.
    if (file.error() != QFileDevice::NoError)
        return {Status::Failed, {}};
    file.close();

    const auto setAside = [this](const QString &reason) {
        return moveAside(reason) ? Loaded{Status::NotFound, {}} : Loaded{Status::Failed, {}};
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return setAside(QStringLiteral("cannot be read"));
    const QJsonObject object = doc.object();

    const QJsonValue format = object.value(formatField);
    if (format.isUndefined()) {
        // The first form, without MACs: every value is a stored text. Taken as
        // it is once and rewritten in the current form (kept as read if that fails).
        for (const QJsonValue &v : object) {
            if (!v.isString())
                return setAside(QStringLiteral("cannot be read"));
        }
        save(object);
        return {Status::Ok, object};
    }
    // Written by a newer version: left alone rather than thrown away.
    if (format.isDouble() && format.toInteger() > fileFormat)
        return {Status::Failed, {}};
    if (!format.isDouble() || format.toInteger() != fileFormat || !object.value(entriesField).isObject())
        return setAside(QStringLiteral("cannot be read"));

    const std::optional<QByteArray> key = macKey();
    if (!key)
        return {Status::Failed, {}};
    const QJsonObject entries = object.value(entriesField).toObject();
    QJsonObject values;
    QStringList changed;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue value = entry.value(valueField);
        if (value.isString()
            && macMatches(entryMac(*key, m_account, it.key(), value.toString()), entry.value(macField)))
            values.insert(it.key(), value);
        else
            changed << it.key();
    }
    // Nothing authenticates: written under another key, or rewritten by someone else.
    if (values.isEmpty() && !changed.isEmpty())
        return setAside(QStringLiteral("cannot be decrypted"));
    for (const QString &name : std::as_const(changed)) {
        if (m_reportedKeys.contains(name))
            continue;
        m_reportedKeys.insert(name);
        logMessage(QStringLiteral("[secure] warning: the value of \"%1\" in %2 was changed on disk; "
                                  "it reads as absent")
                       .arg(name, QFileInfo(m_path).fileName()));
    }
    return {Status::Ok, values};
}

SecureStorage::Status FileSecureStorage::save(const QJsonObject &values) const
{
    if (m_path.isEmpty())
        return Status::Failed;
    const std::optional<QByteArray> key = macKey();
    if (!key)
        return Status::Failed;
    if (!QDir().mkpath(m_directory))
        return deniedPath(m_directory, true) ? Status::AccessDenied : Status::Failed;
    // Before the temporary file exists: nobody else may open anything in the folder.
    if (!QFile::setPermissions(m_directory, ownerOnlyDir))
        return Status::Failed;

    QJsonObject entries;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString value = it.value().toString();
        entries.insert(it.key(),
                       QJsonObject{{valueField, value},
                                   {macField, QString::fromLatin1(
                                                  entryMac(*key, m_account, it.key(), value).toBase64())}});
    }
    const QByteArray data =
        QJsonDocument(QJsonObject{{formatField, fileFormat}, {entriesField, entries}})
            .toJson(QJsonDocument::Compact);

    // Written to a temporary file and renamed over the old one: a crash leaves
    // either the old file or the new one, never a part of it.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return deniedPath(m_path, true) ? Status::AccessDenied : Status::Failed;
    if (!file.setPermissions(ownerOnlyFile)) {
        file.cancelWriting();
        return Status::Failed;
    }
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return Status::Failed;
    }
    if (!file.commit())
        return deniedPath(m_path, true) ? Status::AccessDenied : Status::Failed;
    return Status::Ok;
}

QCoro::Task<SecureStorage::ReadResult> FileSecureStorage::read(const QString &key)
{
    const Loaded loaded = load();
    if (loaded.status != Status::Ok)
        co_return ReadResult{loaded.status, {}};
    const QJsonValue v = loaded.values.value(key);
    if (!v.isString())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Ok, v.toString()};
}

QCoro::Task<SecureStorage::Status> FileSecureStorage::write(const QString &key, const QString &value)
{
    Loaded loaded = load();
    // Never written over a file that could not be loaded: its values would be lost.
    if (loaded.status != Status::Ok && loaded.status != Status::NotFound)
        co_return loaded.status;
    loaded.values.insert(key, value);
    const Status status = save(loaded.values);
    if (status == Status::Ok)
        m_reportedKeys.remove(key); // a later change is reported again
    co_return status;
}

QCoro::Task<SecureStorage::Status> FileSecureStorage::remove(const QString &key)
{
    Loaded loaded = load();
    if (loaded.status == Status::NotFound)
        co_return Status::Ok;
    if (loaded.status != Status::Ok)
        co_return loaded.status;
    if (!loaded.values.contains(key))
        co_return Status::Ok;
    loaded.values.remove(key);
    co_return save(loaded.values);
}

} // namespace vx
