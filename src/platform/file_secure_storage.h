#pragma once

#include "core/secure_storage.h"

#include <QJsonObject>

namespace vx {

// Secure storage without a keyring: one JSON object per account (key to
// encrypted value) in a file readable by its owner only, replaced atomically
// on every change.
class FileSecureStorage : public SecureStorage
{
public:
    // directory empty: "secure" under the application's local data folder.
    explicit FileSecureStorage(const QString &account, const QString &directory = {});

    QString account() const override { return m_account; }
    QString filePath() const { return m_path; }

    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<Status> write(const QString &key, const QString &value) override;
    QCoro::Task<Status> remove(const QString &key) override;

    // Accounts name files: letters, digits, "_", "-" and ".", 1 to 64 characters.
    static bool isValidAccount(const QString &account);

private:
    struct Loaded
    {
        Status status = Status::Failed;
        QJsonObject values;
    };
    Loaded load() const;
    Status save(const QJsonObject &values) const;

    QString m_account;
    QString m_directory;
    QString m_path;
};

} // namespace vx
