#pragma once

#include "core/async.h"
#include "core/secure_storage.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <optional>

class QObject;
#include <utility>
#include <vector>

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
//
// The values are loaded once and kept; they are loaded again when another store (of this
// process or another) changed the file. Writes take effect in memory at once, so a read
// after a write sees it, and reach the file from one writer thread in the order they were
// made; those made while one is being written go together in the next. A writer is resumed
// on the store's thread, from its event loop, and only while the store lives. Every change holds the
// lock file "<file>.lock" across reading, changing and replacing the file, so a change of
// another store in between is never lost; the lock file also counts the changes, which is
// how the other stores learn of them. A new file is written beside the old one, synced and
// renamed over it: a process killed at any moment leaves the old file or the new one.
class FileSecureStorage : public SecureStorage
{
public:
    // directory empty: "secure" under the application's local data folder.
    explicit FileSecureStorage(const QString &account, const QString &directory = {});
    // Waits for the writes on their way, so none is lost; their awaiters are not resumed.
    ~FileSecureStorage() override;

    QString account() const override { return m_files.account; }
    QString filePath() const { return m_files.path; }
    QString lockPath() const;

    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<Status> write(const QString &key, const QString &value) override;
    QCoro::Task<Status> remove(const QString &key) override;

    // Accounts name files: letters, digits, "_", "-" and ".", 1 to 64 characters.
    static bool isValidAccount(const QString &account);

    static constexpr int fileFormat = 2;
    static constexpr const char *damagedSuffix = ".damaged-";

    // What tells one version of the file from another.
    struct Stamp
    {
        qint64 changes = -1; // the count in the lock file
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp &) const = default;
    };

    struct Files
    {
        QString account;
        QString directory;
        QString path;
    };
    // nullopt removes the key.
    using Change = std::pair<QString, std::optional<QString>>;
    struct Loaded
    {
        Status status = Status::Failed;
        // Key to stored text, authenticated values only.
        QJsonObject values;
        Stamp stamp;
        // Keys whose value did not authenticate.
        QStringList changedKeys;
        // Lines for the log, written on the store's own thread.
        QStringList log;
        // Of the first form, to be rewritten in the current one.
        bool firstForm = false;
        // Set aside or rewritten it must be, which only a holder of the lock may do.
        bool needsLock = false;
    };

private:
    struct Batch
    {
        // The MAC key when the first change came; none: the store key is unusable.
        std::optional<QByteArray> macKey;
        // Added to on the store's thread until the writer takes the batch.
        QList<Change> changes;
        bool taken = false;
        Status status = Status::Failed;
        bool finished = false;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Answers the batch's status once it is on disk, or failed. Holds the batch itself, as an
    // awaiter may be copied.
    struct BatchDone
    {
        std::shared_ptr<Batch> batch;
        bool await_ready() const noexcept { return batch->finished; }
        void await_suspend(std::coroutine_handle<> waiter) const { batch->waiters.push_back(waiter); }
        Status await_resume() const noexcept { return batch->status; }
    };
    struct Shared;

    QCoro::Task<Status> change(Change change);
    // Gives the batch to the writer thread; its answer comes back through the context.
    void schedule(const std::shared_ptr<Batch> &batch);
    void finishFlush(const std::shared_ptr<Batch> &batch, Loaded flushed);
    // The values on disk, loaded again when they changed there.
    const Loaded &current();
    void report(const Loaded &loaded);

    Files m_files;
    std::shared_ptr<Shared> m_shared;
    // Lives on the store's thread; the writer's answers are delivered to it.
    std::unique_ptr<QObject> m_context;
    std::optional<Loaded> m_disk;
    QByteArray m_diskMacKey;
    // Changes not yet on disk, oldest batch first.
    QList<std::shared_ptr<Batch>> m_unfinished;
    // Keys whose changed value was already reported, so repeated reads log once.
    QSet<QString> m_reportedKeys;
    // Writers are resumed only while it is set.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
