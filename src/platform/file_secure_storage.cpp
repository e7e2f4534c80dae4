#include "platform/file_secure_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace vx {

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Permission refused, as far as it can be told apart from other failures.
bool deniedPath(const QString &path, bool forWriting)
{
    const QFileInfo info(path);
    if (info.exists())
        return forWriting ? !info.isWritable() : !info.isReadable();
    const QFileInfo dir(info.absolutePath());
    return dir.exists() && !dir.isWritable();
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
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return pattern.match(account).hasMatch() && account != QStringLiteral(".")
        && account != QStringLiteral("..");
}

FileSecureStorage::Loaded FileSecureStorage::load() const
{
    if (m_path.isEmpty())
        return {Status::Failed, {}};
    QFile file(m_path);
    if (!file.exists())
        return {Status::NotFound, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {deniedPath(m_path, false) ? Status::AccessDenied : Status::Failed, {}};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {Status::Failed, {}};
    return {Status::Ok, doc.object()};
}

SecureStorage::Status FileSecureStorage::save(const QJsonObject &values) const
{
    if (m_path.isEmpty())
        return Status::Failed;
    QDir dir(m_directory);
    if (!dir.exists()) {
        if (!dir.mkpath(QStringLiteral(".")))
            return deniedPath(m_directory, true) ? Status::AccessDenied : Status::Failed;
        QFile::setPermissions(m_directory, ownerOnlyDir);
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return deniedPath(m_path, true) ? Status::AccessDenied : Status::Failed;
    // Set on the temporary file, so the value is never readable by others, not even briefly.
    if (!file.setPermissions(ownerOnlyFile)) {
        file.cancelWriting();
        return Status::Failed;
    }
    const QByteArray data = QJsonDocument(values).toJson(QJsonDocument::Compact);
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
    // An unreadable file (corrupt JSON) cannot be merged into; it is replaced
    // so the account stays usable. Access problems are reported instead.
    if (loaded.status == Status::AccessDenied)
        co_return Status::AccessDenied;
    loaded.values.insert(key, value);
    co_return save(loaded.values);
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
