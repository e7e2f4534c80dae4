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
#include <QMetaObject>
#include <QObject>
#include <QStandardPaths>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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


using StoreFiles = FileSecureStorage::Files;
using StoreLoaded = FileSecureStorage::Loaded;
using StoreStamp = FileSecureStorage::Stamp;
using StoreStatus = SecureStorage::Status;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

// The lock file, held by whoever changes the store file; it counts the changes.
class StoreLock
{
public:
    explicit StoreLock(const QString &path)
    {
        m_fd = ::open(nativePath(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        int result = 0;
        do
            result = ::flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // False when the count could not be written; the file's own stamp still tells most changes.
    bool countChange()
    {
        // Fixed width: each count covers the one before whole.
        const QByteArray text = QByteArray::number(changesIn(m_fd) + 1).rightJustified(20, '0');
        return ::pwrite(m_fd, text.constData(), size_t(text.size()), 0) == text.size();
    }

    static qint64 changesIn(int fd)
    {
        char buffer[24] = {};
        const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
        return got > 0 ? QByteArray(buffer, got).toLongLong() : 0;
    }

private:
    int m_fd = -1;
};

StoreStamp stampOf(const StoreFiles &files)
{
    StoreStamp stamp;
    const int fd = ::open(nativePath(files.path + QStringLiteral(".lock")).constData(), O_RDONLY | O_CLOEXEC);
    stamp.changes = fd < 0 ? 0 : StoreLock::changesIn(fd);
    if (fd >= 0)
        ::close(fd);
    struct stat info = {};
    if (::stat(nativePath(files.path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
    stamp.changedNs = qint64(info.st_ctimespec.tv_sec) * 1000000000 + info.st_ctimespec.tv_nsec;
#else
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
    return stamp;
}

// Folders and files left by older versions, or by hand, may be wider than owner-only.
void tightenStoreModes(const StoreFiles &files)
{
    tighten(files.directory, ownerOnlyDir);
    tighten(files.path, ownerOnlyFile);
}

// Renames the file aside; the log line says what became of it.
bool moveAside(const StoreFiles &files, const QString &reason, QStringList &log)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = files.path + QLatin1String(FileSecureStorage::damagedSuffix) + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    const QString name = QFileInfo(files.path).fileName();
    if (!QFile::rename(files.path, target)) {
        log << QStringLiteral("[secure] warning: %1 %2 and could not be moved aside; left as it is").arg(name, reason);
        return false;
    }
    log << QStringLiteral("[secure] warning: %1 %2; moved aside as %3, the account starts empty")
               .arg(name, reason, QFileInfo(target).fileName());
    return true;
}

bool writeWhole(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Replaces the file whole. Only a holder of the lock writes, so the new file's name is fixed:
// one left by a writer that was killed is simply written over.
StoreStatus saveStore(const StoreFiles &files, const QByteArray &key, const QJsonObject &values)
{
    if (files.path.isEmpty())
        return StoreStatus::Failed;
    QJsonObject entries;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString value = it.value().toString();
        entries.insert(it.key(),
                       QJsonObject{{valueField, value},
                                   {macField, QString::fromLatin1(
                                                  entryMac(key, files.account, it.key(), value).toBase64())}});
    }
    const QByteArray data = QJsonDocument(QJsonObject{{formatField, FileSecureStorage::fileFormat}, {entriesField, entries}})
                                .toJson(QJsonDocument::Compact);

    const QString temporary = files.path + QStringLiteral(".new");
    const int fd = ::open(nativePath(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return deniedPath(files.path, true) ? StoreStatus::AccessDenied : StoreStatus::Failed;
    // Owner-only whatever the umask, or a file left wider before.
    const bool written = ::fchmod(fd, 0600) == 0 && writeWhole(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(nativePath(temporary).constData(), nativePath(files.path).constData()) != 0) {
        ::unlink(nativePath(temporary).constData());
        return StoreStatus::Failed;
    }
    // The rename itself is durable once the folder is synced.
    const int dir = ::open(nativePath(files.directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return StoreStatus::Ok;
}

// Reads the file. Only with locked set may it set a damaged file aside or rewrite one of the
// first form; without, it answers needsLock instead.
StoreLoaded loadStore(const StoreFiles &files, const QByteArray &key, bool locked)
{
    StoreLoaded out;
    if (files.path.isEmpty())
        return out;
    out.stamp = stampOf(files);
    QFile file(files.path);
    if (!out.stamp.exists) {
        out.status = StoreStatus::NotFound;
        return out;
    }
    tightenStoreModes(files);
    if (!file.open(QIODevice::ReadOnly)) {
        out.status = deniedPath(files.path, false) ? StoreStatus::AccessDenied : StoreStatus::Failed;
        return out;
    }
    const QByteArray data = file.readAll();
    // A read error says nothing about the content: leave the file alone.
    if (file.error() != QFileDevice::NoError)
        return out;
    file.close();

    const auto setAside = [&](const QString &reason) {
        if (!locked) {
            out.needsLock = true;
            return out;
        }
        out.status = moveAside(files, reason, out.log) ? StoreStatus::NotFound : StoreStatus::Failed;
        return out;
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
        out.firstForm = true;
        if (!locked) {
            out.needsLock = true;
            return out;
        }
        out.status = StoreStatus::Ok;
        out.values = object;
        return out;
    }
    // Written by a newer version: left alone rather than thrown away.
    if (format.isDouble() && format.toInteger() > FileSecureStorage::fileFormat)
        return out;
    if (!format.isDouble() || format.toInteger() != FileSecureStorage::fileFormat || !object.value(entriesField).isObject())
        return setAside(QStringLiteral("cannot be read"));

    const QJsonObject entries = object.value(entriesField).toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue value = entry.value(valueField);
        if (value.isString()
            && macMatches(entryMac(key, files.account, it.key(), value.toString()), entry.value(macField)))
            out.values.insert(it.key(), value);
        else
            out.changedKeys << it.key();
    }
    // Nothing authenticates: written under another key, or rewritten by someone else.
    if (out.values.isEmpty() && !out.changedKeys.isEmpty())
        return setAside(QStringLiteral("cannot be decrypted"));
    out.status = StoreStatus::Ok;
    return out;
}

// Makes the folder (owner-only, before anything is created in it) for the lock file.
std::optional<StoreStatus> prepareFolder(const StoreFiles &files)
{
    if (files.path.isEmpty())
        return StoreStatus::Failed;
    if (!QDir().mkpath(files.directory))
        return deniedPath(files.directory, true) ? StoreStatus::AccessDenied : StoreStatus::Failed;
    if (!QFile::setPermissions(files.directory, ownerOnlyDir))
        return StoreStatus::Failed;
    return std::nullopt;
}

// Under the lock: loads the file unless the given values are still the current ones, applies
// the changes in order and replaces the file when anything changed. Answers the values now on
// disk and their stamp.
StoreLoaded changeStore(const StoreFiles &files, const QByteArray &key, const QList<FileSecureStorage::Change> &changes,
                   const std::optional<StoreLoaded> &known)
{
    StoreLoaded failed;
    if (const std::optional<StoreStatus> refused = prepareFolder(files)) {
        failed.status = *refused;
        return failed;
    }
    StoreLock lock(files.path + QStringLiteral(".lock"));
    if (!lock.isHeld())
        return failed;
    const StoreStamp stamp = stampOf(files);
    const bool reuse = known && known->stamp == stamp && (known->status == StoreStatus::Ok || known->status == StoreStatus::NotFound);
    StoreLoaded base = reuse ? *known : loadStore(files, key, true);
    base.log = reuse ? QStringList() : base.log;
    // Never written over a file that could not be loaded: its values would be lost.
    if (base.status != StoreStatus::Ok && base.status != StoreStatus::NotFound)
        return base;
    bool changed = base.firstForm;
    for (const auto &[name, value] : changes) {
        if (value) {
            changed = changed || base.values.value(name) != QJsonValue(*value);
            base.values.insert(name, *value);
        } else if (base.values.contains(name)) {
            base.values.remove(name);
            changed = true;
        }
    }
    if (!changed) {
        // Removing from a store that holds nothing is done.
        if (base.status == StoreStatus::NotFound)
            base.status = StoreStatus::Ok;
        return base;
    }
    const StoreStatus saved = saveStore(files, key, base.values);
    if (saved != StoreStatus::Ok) {
        StoreLoaded unchanged = loadStore(files, key, true);
        unchanged.status = saved;
        return unchanged;
    }
    lock.countChange();
    base.firstForm = false;
    base.status = StoreStatus::Ok;
    base.stamp = stampOf(files);
    return base;
}

// The one thread that writes the store files of this process, one job after the other, so the
// writes of a store reach its file in the order they were made. It ends with the program, after
// the jobs it was given.
class SecureFileWriter
{
public:
    SecureFileWriter()
        : m_thread([this] { run(); })
    {
    }
    ~SecureFileWriter()
    {
        {
            const std::lock_guard held(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    SecureFileWriter(const SecureFileWriter &) = delete;
    SecureFileWriter &operator=(const SecureFileWriter &) = delete;

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard held(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    static SecureFileWriter &instance()
    {
        static SecureFileWriter writer;
        return writer;
    }

private:
    void run()
    {
        std::unique_lock held(m_mutex);
        for (;;) {
            m_wake.wait(held, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            held.unlock();
            job();
            held.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

// What a store shares with its jobs on the writer thread.
struct FileSecureStorage::Shared
{
    std::mutex mutex;
    std::condition_variable settled;
    // Jobs given to the writer and not yet done.
    int pending = 0;
    // The file as the last job left it, with the MAC key it was written under (writer thread only).
    std::optional<std::pair<QByteArray, Loaded>> written;
};

FileSecureStorage::FileSecureStorage(const QString &account, const QString &directory)
    : m_files{account, {}, {}}
    , m_shared(std::make_shared<Shared>())
    , m_context(std::make_unique<QObject>())
{
    m_files.directory = directory.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/secure")
        : directory;
    if (isValidAccount(account))
        m_files.path = m_files.directory + QLatin1Char('/') + account + QStringLiteral(".json");
}

FileSecureStorage::~FileSecureStorage()
{
    m_alive.reset();
    // Every change made reaches the file: the jobs given to the writer are waited for.
    {
        std::unique_lock held(m_shared->mutex);
        m_shared->settled.wait(held, [this] { return m_shared->pending == 0; });
    }
    // Their answers not yet delivered go with the context: nobody is resumed into a store that
    // has gone.
    m_context.reset();
}

QString FileSecureStorage::lockPath() const
{
    return m_files.path.isEmpty() ? QString() : m_files.path + QStringLiteral(".lock");
}

bool FileSecureStorage::isValidAccount(const QString &account)
{
    return isAsciiWord(account, 1, 64, QLatin1StringView("_.-")) && account != QStringLiteral(".")
        && account != QStringLiteral("..");
}

void FileSecureStorage::report(const Loaded &loaded)
{
    for (const QString &line : loaded.log)
        logMessage(line);
    for (const QString &name : loaded.changedKeys) {
        if (m_reportedKeys.contains(name))
            continue;
        m_reportedKeys.insert(name);
        logMessage(QStringLiteral("[secure] warning: the value of \"%1\" in %2 was changed on disk; "
                                  "it reads as absent")
                       .arg(name, QFileInfo(m_files.path).fileName()));
    }
}

const FileSecureStorage::Loaded &FileSecureStorage::current()
{
    const std::optional<QByteArray> key = macKey();
    if (!key) {
        m_disk = Loaded{};
        m_diskMacKey.clear();
        return *m_disk;
    }
    if (m_disk && m_diskMacKey == *key && m_disk->status == Status::Ok && m_disk->stamp == stampOf(m_files))
        return *m_disk;
    Loaded loaded = loadStore(m_files, *key, false);
    if (loaded.needsLock) {
        // Rare: a damaged file or one of the first form. Whoever holds the lock now is done first.
        if (!prepareFolder(m_files)) {
            StoreLock lock(lockPath());
            loaded = loadStore(m_files, *key, true);
            if (loaded.firstForm && loaded.status == Status::Ok && saveStore(m_files, *key, loaded.values) == Status::Ok)
                lock.countChange();
            loaded.firstForm = false;
            loaded.stamp = stampOf(m_files);
        } else {
            loaded = Loaded{};
        }
    }
    report(loaded);
    loaded.log.clear();
    loaded.changedKeys.clear();
    m_disk = std::move(loaded);
    m_diskMacKey = *key;
    return *m_disk;
}

QCoro::Task<SecureStorage::ReadResult> FileSecureStorage::read(const QString &key)
{
    // The latest change not yet on disk answers first. Only this thread adds to a batch, so
    // reading one here needs no lock.
    for (auto batch = m_unfinished.crbegin(); batch != m_unfinished.crend(); ++batch) {
        const QList<Change> &changes = (*batch)->changes;
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->first == key)
                co_return it->second ? ReadResult{Status::Ok, *it->second} : ReadResult{Status::NotFound, {}};
        }
    }
    const Loaded &loaded = current();
    if (loaded.status != Status::Ok)
        co_return ReadResult{loaded.status, {}};
    const QJsonValue v = loaded.values.value(key);
    if (!v.isString())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Ok, v.toString()};
}

QCoro::Task<SecureStorage::Status> FileSecureStorage::write(const QString &key, const QString &value)
{
    co_return co_await change({key, value});
}

QCoro::Task<SecureStorage::Status> FileSecureStorage::remove(const QString &key)
{
    co_return co_await change({key, std::nullopt});
}

QCoro::Task<SecureStorage::Status> FileSecureStorage::change(Change change)
{
    if (m_files.path.isEmpty())
        co_return Status::Failed;
    std::shared_ptr<Batch> batch;
    {
        const std::lock_guard held(m_shared->mutex);
        // A batch the writer has not taken yet carries this change too.
        if (m_unfinished.isEmpty() || m_unfinished.back()->taken) {
            m_unfinished.append(std::make_shared<Batch>());
            m_unfinished.back()->macKey = macKey();
            schedule(m_unfinished.back());
        }
        batch = m_unfinished.back();
        batch->changes.append(std::move(change));
    }
    // Resumed from this thread's event loop, and only while the store lives; nothing of the
    // store is touched after.
    const BatchDone done{batch};
    co_return co_await done;
}

void FileSecureStorage::schedule(const std::shared_ptr<Batch> &batch)
{
    ++m_shared->pending;
    SecureFileWriter::instance().post([this, shared = m_shared, files = m_files, batch, context = m_context.get()] {
        QList<Change> changes;
        {
            const std::lock_guard held(shared->mutex);
            batch->taken = true;
            changes = batch->changes;
        }
        Loaded flushed;
        if (const std::optional<QByteArray> &key = batch->macKey) {
            std::optional<Loaded> known;
            if (shared->written && shared->written->first == *key)
                known = shared->written->second;
            flushed = changeStore(files, *key, changes, known);
            if (flushed.status == Status::Ok)
                shared->written.emplace(*key, flushed);
            else
                shared->written.reset();
        }
        // The context lives until this job is done, see the destructor.
        QMetaObject::invokeMethod(
            context, [this, batch, flushed] { finishFlush(batch, flushed); }, Qt::QueuedConnection);
        {
            const std::lock_guard held(shared->mutex);
            --shared->pending;
        }
        shared->settled.notify_all();
    });
}

void FileSecureStorage::finishFlush(const std::shared_ptr<Batch> &batch, Loaded flushed)
{
    m_unfinished.removeOne(batch);
    report(flushed);
    flushed.log.clear();
    flushed.changedKeys.clear();
    const std::optional<QByteArray> &key = batch->macKey;
    const bool ok = key && flushed.status == Status::Ok;
    if (ok) {
        m_disk = std::move(flushed);
        m_diskMacKey = *key;
        // A value changed on disk again is reported again.
        for (const auto &[name, value] : batch->changes) {
            if (value)
                m_reportedKeys.remove(name);
        }
    } else {
        m_disk.reset();
    }
    batch->status = ok ? Status::Ok : flushed.status;
    batch->finished = true;
    // A writer resumed here may end the store: those after it then stay asleep.
    const std::weak_ptr<bool> alive = m_alive;
    for (const std::coroutine_handle<> waiter : std::exchange(batch->waiters, {})) {
        if (alive.expired())
            break;
        waiter.resume();
    }
}

} // namespace vx
