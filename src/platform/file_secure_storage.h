#pragma once

#include "core/secure_storage.h"

#include <QJsonObject>
#include <QSet>

namespace vx {

// Secure storage without a keyring: one JSON file per account in a folder
// readable by its owner only, replaced atomically on every change.
//
// File form: {"format": 2, "entries": {key: {"value": stored text, "mac": base64}}}.
// The MAC is an HMAC-SHA256 over the account, the key and the stored text, with
// a key derived from the store key, so a value changed on disk, or moved to
// another key, reads as absent instead of decrypting into something else.
// Files of the first form (a flat object of key to stored text) are read once
// and rewritten in the current form.
//
// A file that cannot be parsed, or none of whose values authenticates, is
// renamed aside ("<file>.damaged-<date>-<time>") with a line in the log, and
// the account starts empty; it is never overwritten in place.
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

    static constexpr int fileFormat = 2;
    static constexpr const char *damagedSuffix = ".damaged-";

private:
    struct Loaded
    {
        Status status = Status::Failed;
        // Key to stored text, authenticated values only.
        QJsonObject values;
    };
    Loaded load();
    Status save(const QJsonObject &values) const;
    bool moveAside(const QString &reason) const;
    void tightenModes() const;

    QString m_account;
    QString m_directory;
    QString m_path;
    // Keys whose changed value was already reported, so repeated reads log once.
    QSet<QString> m_reportedKeys;
};

} // namespace vx
