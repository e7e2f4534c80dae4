/*
 * Tests the encrypted storage from the bottom up: the file and keyring backends, the platform
 * storage that picks one of them, the helpers that encrypt, retry and bound values, and the store
 * that follows the app word. Tests that work on files mostly use a folder of their own under one
 * temporary directory, while init() restores the backend choice and the cipher key that tests
 * change. The program also plays a second process: started again with the child variables set, it
 * skips the tests and only writes to a store. Detached writes report through optionals, where an
 * empty one means not answered yet.
 */
#include "support/test_main.h"
#include "support/config_map.h"
#include "support/task_runner.h"

#include "account/account_operations.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/logging.h"
#include "platform/secure_store.h"
#include "platform/file_secure_storage.h"
#include "platform/keyring_secure_storage.h"
#include "platform/platform_secure_storage.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vx;

namespace {

// Owner bits and every group and other bit.
const QFileDevice::Permissions ownerOnlyMask = QFileDevice::Permissions(0x7077);
// The child process sets the same key. The store file is bound to its key, so with different ones
// the parent would treat the child's file as damaged.
const QString testKeyText = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// The target must stay alive until the task ends, which await() below ensures by waiting.
template<class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// Runs a task to its end on the event loop.
template<class T>
T await(QCoro::Task<T> task)
{
    // Empty until the task has ended, so results such as false or an absent text still count as an
    // end. A timeout stops the program, because the coroutine would otherwise later write into
    // this frame.
    std::optional<T> result;
    startDetached(storeResult(std::move(task), &result));
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        qFatal("a storage task did not finish");
    return *result;
}

using Text = std::optional<QString>;
// Means that nothing is stored or that it was refused. It differs from Text(QString()), which is
// what an empty or an undecryptable stored value reads as.
const Text absent;

// Refuses access a given number of times, then serves from memory; or fails outright.
class ScriptedStorage : public SecureStorage
{
public:
    // Counted down by each refused call; at zero the calls are served.
    int denials = 0;
    // Takes precedence over denials and is never cleared by a call.
    bool broken = false;
    // Counts every call, refused or served, so tests can see how often a helper tried.
    int attempts = 0;
    // Holds the stored form. Tests that read through the helpers must put encrypted text here.
    QHash<QString, QString> values;

    QString account() const override { return QStringLiteral("scripted"); }
    QCoro::Task<ReadResult> read(const QString &key) override
    {
        // Asked first, so a refused attempt never looks at the values. The body does not suspend,
        // so the key passed by reference is still valid wherever it is used.
        const std::optional<Status> s = outcome();
        if (s)
            co_return ReadResult{*s, {}};
        if (!values.contains(key))
            co_return ReadResult{Status::NotFound, {}};
        co_return ReadResult{Status::Ok, values.value(key)};
    }
    QCoro::Task<Status> write(const QString &key, const QString &value) override
    {
        const std::optional<Status> s = outcome();
        if (s)
            co_return *s;
        // Reached only by a served attempt: after failed tries the map is unchanged.
        values.insert(key, value);
        co_return Status::Ok;
    }
    QCoro::Task<Status> remove(const QString &key) override
    {
        const std::optional<Status> s = outcome();
        if (s)
            co_return *s;
        // Removing a key that is not there is still Ok, which lets the retry test delete from an
        // empty map.
        values.remove(key);
        co_return Status::Ok;
    }

private:
    // Decides the fate of one call; an empty result means it goes ahead. With denials at 2, the
    // first two calls answer AccessDenied, the third is served, and attempts ends at 3.
    std::optional<Status> outcome()
    {
        ++attempts;
        if (broken)
            return Status::Failed;
        if (denials > 0) {
            --denials;
            return Status::AccessDenied;
        }
        return std::nullopt;
    }
};


// The other processes of the store tests: the test program run again with these set.
constexpr const char *childModeVariable = "VX_STORE_CHILD";
// Names the folder of the shared store, which the child opens under childAccount.
constexpr const char *childDirVariable = "VX_STORE_DIR";
constexpr const char *childAccount = "shared_app_config_service";
// Also the number of keys the parent writes, so both sides work for about the same number of
// rounds.
constexpr int childKeys = 40;

// A node list of the size the client keeps, with its number in front.
QString stateText(int number)
{
    // Built once and shared: 650 * 1024 = 665600 characters. A value this large makes writing the
    // file take long enough for other writers, or a kill, to fall into the middle of it.
    static const QString pad(650 * 1024, u'n');
    // The number stands before the first colon, so a reader can cut it out and rebuild the whole
    // expected text from it, as "7:" followed by the padding.
    return QStringLiteral("%1:").arg(number) + pad;
}

// "kill": writes a growing number over and over, printing each once it is written, until
// killed. "keys": writes "b0" to "b39", printing each, then ends.
int runStoreChild(int argc, char *argv[])
{
    // The blocking wait below runs an event loop, which needs an application object.
    QCoreApplication app(argc, argv);
    BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
    FileSecureStorage storage(QString::fromLatin1(childAccount), qEnvironmentVariable(childDirVariable));
    QTextStream out(stdout);
    const QString mode = qEnvironmentVariable(childModeVariable);
    // In "keys" mode i runs from 1 to 40 and gives b0 to b39; in "kill" mode the condition is
    // always true and one key is overwritten without end.
    for (int i = 1; mode == QStringLiteral("kill") || i <= childKeys; ++i) {
        const bool killMode = mode == QStringLiteral("kill");
        const QString key = killMode ? QStringLiteral("state") : QStringLiteral("b%1").arg(i - 1);
        const QString value = killMode ? stateText(i) : QStringLiteral("v%1").arg(i - 1);
        // The exit code tells the parent that a write failed; after a full "keys" run it is 0.
        if (QCoro::waitFor(storage.write(key, value)) != SecureStorage::Status::Ok)
            return 2;
        // Printed after the write was answered, and Qt::endl flushes it at once. A number the
        // parent has read is therefore already in the file.
        out << i << Qt::endl;
    }
    return 0;
}

// Another process on the store in dir, printing a line after each of its writes.
class StoreChild
{
public:
    // Starts this same program again. main() sees the mode variable in the environment and runs
    // the writer instead of the tests.
    StoreChild(const QString &mode, const QString &dir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childModeVariable), mode);
        environment.insert(QString::fromLatin1(childDirVariable), dir);
        process.setProcessEnvironment(environment);
        // The child's error output goes straight to ours, while its standard output stays apart
        // for the numbers.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Takes complete lines only, so a number that arrives in two pieces, such as "1" and then
        // "2", is never read as 1. Of several lines the last one counts.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                written = process.readLine().trimmed().toInt();
        });
        process.start(QCoreApplication::applicationFilePath(), {});
    }
    // Also runs when a check failed and the test returned early. Waiting after the kill makes sure
    // no writer is left on the folder.
    ~StoreChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Open to the tests, which kill it, watch its state or read its exit code.
    QProcess process;
    // The last number it reported written.
    int written = 0;
};

// Holds the store's lock file as another process changing the store would.
class HeldLock
{
public:
    // An flock belongs to the opened file and not to the process, so it shuts out a storage in
    // this same process as it would one in another. O_CLOEXEC keeps a child started meanwhile from
    // inheriting the descriptor and holding the lock beyond release().
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // Blocks until the lock is free. Tests check isHeld() first, since without the lock their
        // waiting writes would prove nothing.
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
    }
    ~HeldLock() { release(); }
    bool isHeld() const { return m_held; }
    // Closing the only descriptor gives up the lock. Setting it to -1 lets the destructor call
    // this again without closing a descriptor twice.
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    // Set in the constructor only: it tells whether the lock was obtained, not whether it is held
    // at the moment.
    bool m_held = false;
};

// How many times the store's file was replaced, as its lock file counts them.
qint64 replacementsOf(const FileSecureStorage &storage)
{
    // Reading the count takes no lock, so this also works while a HeldLock is in place. A missing
    // or empty lock file counts as 0.
    QFile lock(storage.lockPath());
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().toLongLong() : 0;
}

// Starts a write nobody awaits at once; its status lands in *out.
QCoro::Task<> statusInto(QCoro::Task<SecureStorage::Status> task, std::optional<SecureStorage::Status> *out)
{
    *out = co_await std::move(task);
}

} // namespace

// One instance runs all the tests in their declared order, so the members below carry over from
// test to test. The order matters at the start, where one test needs that no private bus has been
// started yet.
class TestSecureStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lives as long as the tests. cleanupTestCase() gives it up without deleting it.
    std::unique_ptr<QProcess> m_bus;
    // Set at the first attempt whatever its outcome, so a machine without a keyring pays for the
    // attempt once.
    bool m_keyringTried = false;
    // Doubles as the result: once tried, an empty text means the keyring is usable, and otherwise
    // it is the message shown for the skipped rows.
    QString m_keyringSkip;
    // Numbers the accounts handed out, so no two of them share values.
    int m_accounts = 0;

    // A private session bus with an unlocked keyring, started once.
    bool keyringAvailable()
    {
        // Answers from the first attempt. Each path that fails below has to set m_keyringSkip, or
        // later calls would take the keyring for usable.
        if (m_keyringTried)
            return m_keyringSkip.isEmpty();
        m_keyringTried = true;
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            m_keyringSkip = QStringLiteral("dbus-run-session or gnome-keyring-daemon is not installed");
            return false;
        }
        m_bus = std::make_unique<QProcess>();
        // Only standard output is searched for the address and the "ready" line, so error messages
        // must not mix with it.
        m_bus->setProcessChannelMode(QProcess::SeparateChannels);
        // The bus lives while "cat" waits on our pipe; closing it ends the session.
        m_bus->start(QStringLiteral("dbus-run-session"),
                     {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; "
                                     "printf test | gnome-keyring-daemon --unlock --components=secrets "
                                     ">/dev/null 2>&1; echo ready; exec cat")});
        if (!m_bus->waitForStarted()) {
            m_keyringSkip = QStringLiteral("dbus-run-session did not start");
            return false;
        }
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Reads in steps of at most half a second until the daemon was unlocked, 15 seconds have
        // passed or the session has ended. The output may arrive in pieces, so it is gathered
        // before it is searched.
        while (!out.contains("ready\n") && timer.elapsed() < 15000 && m_bus->state() == QProcess::Running) {
            m_bus->waitForReadyRead(500);
            out += m_bus->readAllStandardOutput();
        }
        // The shell prints the bus address before it starts the daemon, which makes it the first
        // line.
        const QByteArray address = out.split('\n').value(0).trimmed();
        if (!out.contains("ready\n") || address.isEmpty()) {
            m_keyringSkip = QStringLiteral("the keyring session did not come up");
            return false;
        }
        // Must precede the probe: keyring clients in this process find the private bus through
        // this variable.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // An unlocked daemon may still not answer, so the keyring is used only after a real
        // exchange within ten seconds.
        const auto answers = await(KeyringSecureStorage::probe(QStringLiteral("probe"), std::chrono::seconds(10)));
        if (!answers) {
            m_keyringSkip = QStringLiteral("the keyring daemon started but does not answer");
            return false;
        }
        return true;
    }

    void addBackends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("file") << QStringLiteral("file");
        QTest::newRow("keyring") << QStringLiteral("keyring");
    }

    // A fresh account on the backend of the current row; null when it cannot run here.
    std::shared_ptr<SecureStorage> storageFor(const QString &backend)
    {
        // A new name on every call, t1, t2 and so on, keeps rows apart even on the keyring, which
        // all of them share.
        const QString account = QStringLiteral("t%1_app_config_service").arg(++m_accounts);
        if (backend == QStringLiteral("file"))
            return std::make_shared<FileSecureStorage>(account, m_dir.path() + QStringLiteral("/secure"));
        // Null makes the calling test skip with the reason kept in m_keyringSkip.
        if (!keyringAvailable())
            return nullptr;
        return std::make_shared<KeyringSecureStorage>(account);
    }

// A macro and not a function, because QSKIP returns from the function it stands in and has to
// leave the test itself. It also declares the variable backend, which accountsAreKeptApart() uses
// for its second storage.
#define BACKEND_STORAGE(name)                                                            \
    QFETCH(QString, backend);                                                            \
    const std::shared_ptr<SecureStorage> name = storageFor(backend);                     \
    if (!name)                                                                           \
        QSKIP(qPrintable(m_keyringSkip));

private Q_SLOTS:
    void initTestCase()
    {
        // Without the folder the paths built from it would point elsewhere, so nothing else is run
        // then.
        QVERIFY(m_dir.isValid());
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
    }

    // The private bus ends with this process, when its pipe closes: a session bus that closes
    // under a live client connection makes the client's D-Bus library raise SIGTERM, and the
    // keyring thread is still being stopped then.
    void cleanupTestCase() { (void)m_bus.release(); }

    void init()
    {
        // The user's keyring stays untouched unless a test asks for it.
        qputenv(PlatformSecureStorage::backendVariable, "file");
        // Several tests put a wrong or another key in place, and some of them end with it. Setting
        // it here repairs that even when such a test stopped early.
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
    }

    // First, before any test starts a session bus.
    void withoutSessionBusTheFileBackendIsChosen()
    {
        // Kept so that the real address can be put back for the later tests.
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Removing the variable is not enough, because D-Bus libraries can find a session bus by
        // other ways. A socket path that does not exist makes the connection fail for certain.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.path().toLocal8Bit() + "/no-bus");
        qputenv(PlatformSecureStorage::backendVariable, "auto");
        // The choice rests on a probe whose answer is remembered, so it is dropped before this
        // test and again after it; otherwise a later test would inherit the answer for the dead
        // address.
        PlatformSecureStorage::resetProbe();
        PlatformSecureStorage storage(QStringLiteral("nobus_app_config_service"));
        QCOMPARE(await(storage.write(QStringLiteral("k"), QStringLiteral("v"))),
                 SecureStorage::Status::Ok);
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::File);
        QCOMPARE(await(storage.read(QStringLiteral("k"))).value, QStringLiteral("v"));
        PlatformSecureStorage::resetProbe();
        if (saved.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }

    void writeThenRead_data()
    {
        addBackends();
    }

    void writeThenRead()
    {
        BACKEND_STORAGE(storage);
        // All four go to the same key, so each write also replaces the one before. The empty text
        // must come back as an empty text and not as absent.
        for (const QString &text : {QStringLiteral("v1"), QString(), QStringLiteral("节点 🔒"),
                                    QString(3000, u'x')}) {
            QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("user"), text)), true);
            QCOMPARE(await(readSecureIn(*storage, QStringLiteral("user"))),
                     Text(text));
        }
    }

    void absentKeyReadsNull_data() { addBackends(); }
    void absentKeyReadsNull()
    {
        BACKEND_STORAGE(storage);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("missing"))),
                 absent);
        // As JSON, an absent value is Null and not Undefined, the same answer as for text that
        // cannot be parsed.
        QCOMPARE(await(readSecureJsonIn(*storage, QStringLiteral("missing"))),
                 QJsonValue(QJsonValue::Null));
    }

    void nullWriteAndDeleteRemove_data() { addBackends(); }
    void nullWriteAndDeleteRemove()
    {
        BACKEND_STORAGE(storage);
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("a"), QStringLiteral("1"))));
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("b"), QStringLiteral("2"))));
        // An empty optional is not stored as a value; it removes the key.
        QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("a"), std::nullopt)), true);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("a"))), absent);
        QCOMPARE(await(deleteSecureIn(*storage, QStringLiteral("b"))), true);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("b"))), absent);
        // Removing what is gone already succeeds.
        QCOMPARE(await(deleteSecureIn(*storage, QStringLiteral("b"))), true);
    }

    void storedValuesAreEncrypted_data() { addBackends(); }
    void storedValuesAreEncrypted()
    {
        BACKEND_STORAGE(storage);
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("password"), QStringLiteral("hunter2"))));
        // Reads below the helper that decrypts, so this is the text exactly as the backend holds
        // it.
        const auto raw = await(storage->read(QStringLiteral("password")));
        QCOMPARE(raw.status, SecureStorage::Status::Ok);
        // The seven bytes of "hunter2" are padded to one block of 16, and 16 bytes take 24
        // characters as text, as the 16 bytes of the IV do.
        QCOMPARE(raw.value.size(), 48); // 24 for the IV, 24 for one padded block
        QVERIFY(!raw.value.contains(QStringLiteral("hunter2")));
        QCOMPARE(decryptWithAppKey(raw.value), QStringLiteral("hunter2"));
    }

    void undecryptableValueReadsEmpty_data() { addBackends(); }
    void undecryptableValueReadsEmpty()
    {
        BACKEND_STORAGE(storage);
        // Written past the encrypting helper, so the backend returns it properly and only the
        // decryption fails.
        QCOMPARE(await(storage->write(QStringLiteral("k"), QStringLiteral("short"))),
                 SecureStorage::Status::Ok);
        // Something is stored but cannot be decrypted, and this reads as an empty text, not as
        // absent. The empty text is no JSON, so the JSON read gives Null.
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("k"))), Text(QString()));
        QCOMPARE(await(readSecureJsonIn(*storage, QStringLiteral("k"))),
                 QJsonValue(QJsonValue::Null));
    }

    void readJson_data()
    {
        addBackends();
    }

    void readJson()
    {
        BACKEND_STORAGE(storage);
        // Bare strings and numbers count as JSON here, not just objects and arrays. The last case
        // guards against a parser that wraps the text in brackets to accept bare values: "[1],[2]"
        // must not pass as an array.
        const QList<QPair<QString, QJsonValue>> cases = {
            {QStringLiteral("{\"a\":1}"), QJsonObject{{QStringLiteral("a"), 1}}},
            {QStringLiteral("\"text\""), QStringLiteral("text")},
            {QStringLiteral("12"), 12},
            {QStringLiteral("{broken"), QJsonValue::Null},
            {QStringLiteral("1],[2"), QJsonValue::Null},
        };
        for (const auto &[text, expected] : cases) {
            QVERIFY(await(writeSecureIn(*storage, QStringLiteral("j"), text)));
            QCOMPARE(await(readSecureJsonIn(*storage, QStringLiteral("j"))), expected);
        }
    }

    void accountsAreKeptApart_data() { addBackends(); }
    void accountsAreKeptApart()
    {
        BACKEND_STORAGE(first);
        // No check for null is needed: the first storage of this backend was available, so this
        // one is too.
        const std::shared_ptr<SecureStorage> second = storageFor(backend);
        QVERIFY(await(writeSecureIn(*first, QStringLiteral("user"), QStringLiteral("one"))));
        QCOMPARE(await(readSecureIn(*second, QStringLiteral("user"))), absent);
        QVERIFY(await(writeSecureIn(*second, QStringLiteral("user"), QStringLiteral("two"))));
        QCOMPARE(await(readSecureIn(*first, QStringLiteral("user"))),
                 Text(QStringLiteral("one")));
    }

    void unencryptableValueKeepsThePreviousOne_data() { addBackends(); }
    void unencryptableValueKeepsThePreviousOne()
    {
        BACKEND_STORAGE(storage);
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("user"), QStringLiteral("old"))));
        // With this text as its key the encryption fails. The write must then give up before it
        // touches the backend, or the old value would be lost.
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), QStringLiteral("broken"));
        QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("user"), QStringLiteral("new"))),
                 false);
        // The right key has to be back before the read, which needs it to decrypt the old value.
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("user"))),
                 Text(QStringLiteral("old")));
    }

    // Every start reads the store whole: a value above the bound is not written (the old one
    // stays), and one stored above it, as an older client could, reads as absent.
    void oversizedValuesAreRefused_data() { addBackends(); }
    void oversizedValuesAreRefused()
    {
        BACKEND_STORAGE(storage);
        // 65536, counted on the stored text, which is about a third longer than the plain one.
        const qint64 bound = 64 * 1024;
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::storedValueMaxBytesKey), bound);
        // An empty JSON value takes the override away again. As a scope guard it also runs when a
        // check below returns early.
        const ScopeExit restore(
            [] { BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::storedValueMaxBytesKey), QJsonValue()); });
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("user"), QStringLiteral("old"))));
        // Well within: the IV and the padding add some 70 bytes to 4/3 of the text.
        const QString fits(bound / 2, u'x');
        // 32768 characters become about 43700 when stored, below the bound of 65536.
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("fits"), fits)));
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("fits"))), Text(fits));
        // 65536 characters become about 87400 when stored, so this is refused although the plain
        // text just equals the bound.
        QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("user"), QString(bound, u'x'))), false);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("user"))), Text(QStringLiteral("old")));

        const QString stored = encryptForStorage(QString(bound, u'y'));
        QVERIFY(stored.size() > bound);
        // The backend itself knows no bound, so the direct write succeeds and only the helper's
        // read turns the value away.
        QCOMPARE(await(storage->write(QStringLiteral("big"), stored)), SecureStorage::Status::Ok);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("big"))), absent);
    }

    void fileIsOwnerOnlyAndSurvivesARestart()
    {
        const QString dir = m_dir.path() + QStringLiteral("/restart");
        {
            FileSecureStorage storage(QStringLiteral("r_app_config_service"), dir);
            QVERIFY(await(writeSecureIn(storage, QStringLiteral("token"), QStringLiteral("abc123"))));
            QFile file(storage.filePath());
            // The mask drops Qt's bits for the current user, which it reports along with the
            // owner's and which would spoil the comparison.
            QCOMPARE(file.permissions() & ownerOnlyMask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("abc123"));
            // A folder needs the execute bit for its owner to be entered.
            QCOMPARE(QFileInfo(dir).permissions() & ownerOnlyMask,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        FileSecureStorage again(QStringLiteral("r_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(again, QStringLiteral("token"))),
                 Text(QStringLiteral("abc123")));
    }

    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("half written") << QStringLiteral("half");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("not an object") << QStringLiteral("array");
        QTest::newRow("unknown layout") << QStringLiteral("layout");
        QTest::newRow("written under another key") << QStringLiteral("key");
    }

    // The file is kept under a dated name and reported; it is never replaced by
    // a file holding only the next written key.
    void damagedFileIsMovedAside()
    {
        QFETCH(QString, damage);
        QTemporaryDir logs;
        createLoggers(logs.path());
        const QString dir = m_dir.path() + QStringLiteral("/damaged-") + damage;
        // The same storage object sees the file both before and after the damage, so it has to
        // notice that the file changed beneath it.
        FileSecureStorage storage(QStringLiteral("d_app_config_service"), dir);
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("user"), QStringLiteral("{\"token\":\"t\"}"))));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("hostList"), QStringLiteral("[\"https://h\"]"))));

        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        // Stays empty for the "empty" row, which therefore has no branch of its own.
        QByteArray damaged;
        if (damage == QStringLiteral("half"))
            damaged = written.left(written.size() / 2);
        else if (damage == QStringLiteral("array"))
            damaged = "[1]";
        else if (damage == QStringLiteral("layout"))
            damaged = "{\"user\":1}";
        // Here the file remains as it was and the key changes instead, so the expected copy is the
        // unchanged content.
        if (damage == QStringLiteral("key")) {
            BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting),
                                         QStringLiteral("HxwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEAAAA="));
            damaged = written;
        } else {
            // Truncating matters: without it a shorter text would leave the tail of the old file
            // behind it.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            file.close();
        }

        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), absent);
        // The store goes on with a new file after the old one has been moved away.
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("node"), QStringLiteral("n1"))));
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("node"))), Text(QStringLiteral("n1")));

        // Exactly one: the write and the read that follow the first one must not move the new file
        // aside as well.
        const QStringList aside = QDir(dir).entryList({QStringLiteral("d_app_config_service.json.damaged-*")},
                                                      QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch());
        QFile kept(QDir(dir).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // Byte for byte the damaged content, so whatever can still be recovered from it is kept.
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(kept.permissions() & ownerOnlyMask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        // The loggers are closed first, so that all they logged is in the file when it is read.
        destroyLoggers();
        QFile log(logs.filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(aside.first().toUtf8()));
    }

    void changedValueReadsAbsent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a byte of the IV") << QStringLiteral("iv");
        QTest::newRow("a byte of the ciphertext") << QStringLiteral("cipher");
        QTest::newRow("the value of another key") << QStringLiteral("swap");
    }

    // CTR decrypts changed bytes into other text without complaint: the file's
    // MAC catches them. The other values stay readable.
    void changedValueReadsAbsent()
    {
        QFETCH(QString, change);
        QTemporaryDir logs;
        createLoggers(logs.path());
        const QString dir = m_dir.path() + QStringLiteral("/changed-") + change;
        FileSecureStorage storage(QStringLiteral("m_app_config_service"), dir);
        const QString secret = QStringLiteral("{\"token\":\"0123456789abcdef0123456789\"}");
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("user"), secret)));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("lastOid"), QStringLiteral("order-42"))));
        // The encrypted text as it stands in the file, needed below to find and replace it there.
        const QString stored = await(storage.read(QStringLiteral("user"))).value;
        QString changed = stored;
        if (change == QStringLiteral("swap")) {
            // A value that is valid in itself but belongs to another key. It can only be caught
            // when the MAC covers the key name along with the value.
            changed = await(storage.read(QStringLiteral("lastOid"))).value;
        } else {
            // Index 3 falls into the text of the IV. Adding the length of that text moves the
            // change into the ciphertext.
            const int at = change == QStringLiteral("iv") ? 3 : cipherIvTextLength + 3;
            // Swaps A and B or puts an A, so the character always differs while the text stays
            // well formed and is not refused for its form alone.
            changed[at] = changed[at] == u'A' ? u'B' : u'A';
        }

        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray data = file.readAll();
        file.close();
        // Makes sure the stored text is found literally; otherwise the replacement would change
        // nothing.
        QVERIFY(data.contains(stored.toLatin1()));
        data.replace(stored.toLatin1(), changed.toLatin1());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();

        // Read as the next start reads it: a running store keeps the values it authenticated.
        FileSecureStorage reopened(QStringLiteral("m_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(reopened, QStringLiteral("user"))), absent);
        QCOMPARE(await(readSecureIn(reopened, QStringLiteral("lastOid"))), Text(QStringLiteral("order-42")));
        QVERIFY(await(writeSecureIn(reopened, QStringLiteral("node"), QStringLiteral("n1"))));
        QCOMPARE(await(readSecureIn(reopened, QStringLiteral("lastOid"))), Text(QStringLiteral("order-42")));
        // Writing another key rewrites the file, and that must not give the changed value a fresh
        // MAC and so make it readable.
        QCOMPARE(await(readSecureIn(reopened, QStringLiteral("user"))), absent);

        destroyLoggers();
        QFile log(logs.filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("\"user\""));
    }

    // Files of the first layout (key to stored text, no MAC) keep their values
    // and are rewritten in the current layout.
    void firstLayoutIsReadAndRewritten()
    {
        const QString dir = m_dir.path() + QStringLiteral("/first-layout");
        // The file is made by hand before the storage has written anything, so its folder has to
        // be made too.
        QVERIFY(QDir().mkpath(dir));
        FileSecureStorage storage(QStringLiteral("f_app_config_service"), dir);
        const QJsonObject old{{QStringLiteral("user"), encryptForStorage(QStringLiteral("alice"))},
                              {QStringLiteral("deviceID"), encryptForStorage(QStringLiteral("d-1"))}};
        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(old).toJson());
        file.close();

        // A mere read is enough to bring the file into the current layout, as the checks below
        // find without any write.
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), Text(QStringLiteral("alice")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject rewritten = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(rewritten.value(QStringLiteral("format")), QJsonValue(FileSecureStorage::fileFormat));
        // QJsonObject returns its keys sorted, hence "deviceID" before "user".
        QCOMPARE(rewritten.value(QStringLiteral("entries")).toObject().keys(),
                 (QStringList{QStringLiteral("deviceID"), QStringLiteral("user")}));
        FileSecureStorage again(QStringLiteral("f_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(again, QStringLiteral("deviceID"))), Text(QStringLiteral("d-1")));
        // An old layout is not damage: no copy may have been put aside.
        QVERIFY(QDir(dir).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    }

    // Writes made without waiting reach the file in the order they were made; reads see
    // each at once.
    void writesLandInTheOrderMade()
    {
        const QString dir = m_dir.path() + QStringLiteral("/order");
        FileSecureStorage storage(QStringLiteral("o_app_config_service"), dir);
        // Two results for each of the 30 rounds and two more for the changes after them. The size
        // is fixed here because the running coroutines hold pointers to the elements, which growth
        // would move.
        std::vector<std::optional<SecureStorage::Status>> results(62);
        for (int i = 0; i < 30; ++i) {
            startDetached(statusInto(storage.write(QStringLiteral("count"), QString::number(i)), &results[2 * i]));
            // The write has only been started, yet the read already gives its value; the store
            // answers from what it was told, not from the file.
            QCOMPARE(await(storage.read(QStringLiteral("count"))).value, QString::number(i));
            startDetached(statusInto(storage.write(QStringLiteral("k%1").arg(i), QStringLiteral("v")), &results[2 * i + 1]));
        }
        // Both keys were written in the loop, so these only hold if they are applied after those
        // writes: k7 must be gone and k8 must hold "w" and not "v".
        startDetached(statusInto(storage.remove(QStringLiteral("k7")), &results[60]));
        startDetached(statusInto(storage.write(QStringLiteral("k8"), QStringLiteral("w")), &results[61]));
        QCOMPARE(await(storage.read(QStringLiteral("k7"))).status, SecureStorage::Status::NotFound);
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(results.cbegin(), results.cend(), [](const auto &r) { return r.has_value(); }); }, 30000));
        for (const auto &result : results)
            QCOMPARE(*result, SecureStorage::Status::Ok);

        // A second storage reads what reached the file. "count" holds 29, the last of the values 0
        // to 29.
        FileSecureStorage reopened(QStringLiteral("o_app_config_service"), dir);
        QCOMPARE(await(reopened.read(QStringLiteral("count"))).value, QStringLiteral("29"));
        QCOMPARE(await(reopened.read(QStringLiteral("k7"))).status, SecureStorage::Status::NotFound);
        QCOMPARE(await(reopened.read(QStringLiteral("k8"))).value, QStringLiteral("w"));
        QCOMPARE(await(reopened.read(QStringLiteral("k29"))).value, QStringLiteral("v"));
    }

    // A store that ends with writes on their way still gets them to the file; those awaiting
    // them are not resumed into the store that has gone.
    void writesOnTheirWayOutliveTheStore()
    {
        const QString dir = m_dir.path() + QStringLiteral("/ending");
        // Declared outside the scope of the storage, so a late answer would still have a valid
        // place to land and would be seen.
        std::optional<SecureStorage::Status> first, second;
        {
            FileSecureStorage storage(QStringLiteral("e_app_config_service"), dir);
            startDetached(statusInto(storage.write(QStringLiteral("a"), QStringLiteral("1")), &first));
            startDetached(statusInto(storage.write(QStringLiteral("b"), QStringLiteral("2")), &second));
        }
        FileSecureStorage reopened(QStringLiteral("e_app_config_service"), dir);
        // The storage was destroyed without anyone waiting, so these values show that its writes
        // were still carried out.
        QCOMPARE(await(reopened.read(QStringLiteral("a"))).value, QStringLiteral("1"));
        QCOMPARE(await(reopened.read(QStringLiteral("b"))).value, QStringLiteral("2"));
        // Gives a queued resumption its chance to run, so the check below is not true merely
        // because the event loop stood still.
        QVERIFY(test::runQueuedCalls());
        QVERIFY(!first && !second);
    }

    // While another process changes the store, writes go on in the background: the window
    // keeps going and reads each at once, and those made meanwhile reach the file together once
    // the lock is free.
    void aBurstOfWritesIsWrittenTogether()
    {
        const QString dir = m_dir.path() + QStringLiteral("/burst");
        FileSecureStorage storage(QStringLiteral("u_app_config_service"), dir);
        QCOMPARE(await(storage.write(QStringLiteral("count"), QStringLiteral("start"))), SecureStorage::Status::Ok);
        // Taken after the first write, so only replacements made by the burst are counted.
        const qint64 before = replacementsOf(storage);
        HeldLock other(storage.lockPath());
        QVERIFY(other.isHeld());

        constexpr int writes = 20;
        std::vector<std::optional<SecureStorage::Status>> results(writes);
        for (int i = 0; i < writes; ++i) {
            // Even numbers overwrite "count" and odd ones make keys of their own, k1 to k19. The
            // burst thus holds both repeated and separate changes.
            const QString key = i % 2 ? QStringLiteral("k%1").arg(i) : QStringLiteral("count");
            startDetached(statusInto(storage.write(key, QString::number(i)), &results[i]));
            QCOMPARE(await(storage.read(key)).value, QString::number(i));
        }
        QVERIFY(test::runQueuedCalls());
        // No write may be answered while the lock is taken, although the reads above already
        // returned each value.
        QVERIFY(!results.front());
        // A separate storage shows the file's state. It reads without waiting for the lock and
        // still finds the old value.
        FileSecureStorage onDisk(QStringLiteral("u_app_config_service"), dir);
        QCOMPARE(await(onDisk.read(QStringLiteral("count"))).value, QStringLiteral("start"));

        other.release();
        // Writes finish in the order they were made, so an answer to the last one means that all
        // have been answered.
        QVERIFY(QTest::qWaitFor([&] { return results.back().has_value(); }, 30000));
        for (const auto &result : results)
            QCOMPARE(result, std::optional(SecureStorage::Status::Ok));
        // The one being written when the lock was taken, and one for all the others.
        QVERIFY2(replacementsOf(storage) - before <= 2, qPrintable(QString::number(replacementsOf(storage) - before)));
        // The last even number below 20 is 18, which is writes - 2.
        QCOMPARE(await(onDisk.read(QStringLiteral("count"))).value, QString::number(writes - 2));
        for (int i = 1; i < writes; i += 2)
            QCOMPARE(await(onDisk.read(QStringLiteral("k%1").arg(i))).value, QString::number(i));
    }

    // The client ends while a sign-in is being remembered: the write still lands, and the
    // remembering, whose owner has gone, is not resumed to look at it.
    void anOwnerEndedMidWriteIsNotResumed()
    {
        const QString dir = m_dir.path() + QStringLiteral("/owner");
        const QString account = QStringLiteral("w_app_config_service");
        const auto storage = std::make_shared<FileSecureStorage>(account, dir);
        QCOMPARE(await(storage->write(QStringLiteral("other"), QStringLiteral("x"))), SecureStorage::Status::Ok);
        // The factory ignores the account and returns the one storage of this test, so the store
        // and the direct writes below share a single queue.
        auto store = std::make_unique<SecureStore>([storage](const QString &) { return storage; });
        int asked = 0;
        const test::ConfigMap config;
        // Each call of the function raises the counter and answers true. The counter thus shows
        // whether the remembering ever went on to ask after its write.
        auto memory = std::make_unique<SecureSignInMemory>([&asked] { return ++asked > 0; }, *store, config);
        // Keeps the first write of the remembering waiting, so its owner can be destroyed in the
        // middle of it.
        HeldLock other(storage->lockPath());
        QVERIFY(other.isHeld());

        startDetached(memory->remember(QStringLiteral("someone"), QStringLiteral("secret")));
        QVERIFY(test::runQueuedCalls());
        // Goes before the store, because it was built on a reference to it.
        memory.reset();
        store.reset();
        other.release();
        // Answered after the remembering's write was.
        QCOMPARE(await(storage->write(QStringLiteral("after"), QStringLiteral("y"))), SecureStorage::Status::Ok);
        QVERIFY(test::runQueuedCalls());
        // Zero means the coroutine was not resumed after its owner went; resuming it would have
        // used destroyed objects.
        QCOMPARE(asked, 0);

        SecureStore reader([storage](const QString &) { return storage; });
        // The user name was already on its way and lands. The password would only have been
        // written after it, so it is absent.
        QCOMPARE(await(reader.read(secure::username.key())), Text(QStringLiteral("someone")));
        QCOMPARE(await(reader.read(secure::password.key())), absent);
    }

    void twoStoresOnOneFileKeepEachOthersWrites_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("in this process") << false;
        QTest::newRow("in another process") << true;
    }

    // Each writes its own keys while the other does; none is lost, and each reads the other's.
    void twoStoresOnOneFileKeepEachOthersWrites()
    {
        QFETCH(bool, otherProcess);
        // Each row gets its own folder, so the second row cannot pass on keys left by the first.
        const QString dir = m_dir.path() + (otherProcess ? QStringLiteral("/shared-process") : QStringLiteral("/shared-here"));
        const QString account = QString::fromLatin1(childAccount);
        FileSecureStorage mine(account, dir);
        // Both hold a node list, so each change rewrites a sizeable file.
        QCOMPARE(await(mine.write(QStringLiteral("nodes"), stateText(0))), SecureStorage::Status::Ok);
        QCOMPARE(await(mine.read(QStringLiteral("nodes"))).value, stateText(0));

        std::unique_ptr<StoreChild> child;
        std::unique_ptr<FileSecureStorage> theirs;
        std::vector<std::optional<SecureStorage::Status>> theirResults(childKeys);
        if (otherProcess) {
            child = std::make_unique<StoreChild>(QStringLiteral("keys"), dir);
            // Waits for the child's first write, so that it is certainly at work when the loop
            // below begins.
            QVERIFY(QTest::qWaitFor([&] { return child->written > 0; }, 30000));
        } else {
            theirs = std::make_unique<FileSecureStorage>(account, dir);
        }
        std::vector<std::optional<SecureStorage::Status>> myResults(childKeys);
        for (int i = 0; i < childKeys; ++i) {
            startDetached(statusInto(mine.write(QStringLiteral("a%1").arg(i), QStringLiteral("v%1").arg(i)), &myResults[i]));
            if (theirs)
                startDetached(statusInto(theirs->write(QStringLiteral("b%1").arg(i), QStringLiteral("v%1").arg(i)), &theirResults[i]));
            // Only our own write is awaited in each round. The other store's writes pile up
            // meanwhile, so the two sides overlap.
            QVERIFY(QTest::qWaitFor([&] { return myResults[i].has_value(); }, 30000));
        }
        if (child) {
            QVERIFY(QTest::qWaitFor([&] { return child->process.state() == QProcess::NotRunning; }, 60000));
            // The child ends with 2 when one of its writes fails.
            QCOMPARE(child->process.exitCode(), 0);
        } else {
            // Answers come in the order of the writes, so the last one stands for all forty.
            QVERIFY(QTest::qWaitFor([&] { return theirResults.back().has_value(); }, 30000));
        }

        FileSecureStorage reopened(account, dir);
        for (int i = 0; i < childKeys; ++i) {
            QCOMPARE(*myResults[i], SecureStorage::Status::Ok);
            if (theirs)
                QCOMPARE(*theirResults[i], SecureStorage::Status::Ok);
            QCOMPARE(await(reopened.read(QStringLiteral("a%1").arg(i))).value, QStringLiteral("v%1").arg(i));
            QCOMPARE(await(reopened.read(QStringLiteral("b%1").arg(i))).value, QStringLiteral("v%1").arg(i));
            // The store that was writing all along reads the other's values too.
            QCOMPARE(await(mine.read(QStringLiteral("b%1").arg(i))).value, QStringLiteral("v%1").arg(i));
        }
        // Both sides rewrote the file many times, and the large value that neither changed must
        // have come through whole.
        QCOMPARE(await(reopened.read(QStringLiteral("nodes"))).value, stateText(0));
    }

    // However a writer dies, the file holds every value it had finished writing, whole.
    void aKilledWriterLeavesAWholeFile()
    {
        const QString dir = m_dir.path() + QStringLiteral("/killed");
        const QString account = QString::fromLatin1(childAccount);
        int lastSeen = 0;
        // Each round starts a new child, whose numbers begin at 1 again, on the folder the last
        // one left. The rounds vary the number of writes awaited and the moment of the kill.
        for (int round = 0; round < 12; ++round) {
            {
                StoreChild child(QStringLiteral("kill"), dir);
                // round % 3 is 0, 1 or 2, so the child has finished at least one, two or three
                // writes. Round 5, for example, waits for three and, being odd, also for the new
                // file.
                QVERIFY(QTest::qWaitFor([&] { return child.written > round % 3; }, 30000));
                // Killed as it prepares its next write, or while it writes the new file out.
                if (round % 2 == 1) {
                    // The name under which a new version is written out before it takes the place
                    // of the store's file.
                    const QString next = dir + QLatin1Char('/') + account + QStringLiteral(".json.new");
                    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(next); }, 30000));
                }
                lastSeen = child.written;
                child.process.kill();
                QVERIFY(child.process.waitForFinished());
                // Lines the child printed just before its end may arrive only while we wait for
                // it, so the count is taken once more.
                lastSeen = std::max(lastSeen, child.written);
            }
            FileSecureStorage reopened(account, dir);
            const SecureStorage::ReadResult state = await(reopened.read(QStringLiteral("state")));
            QCOMPARE(state.status, SecureStorage::Status::Ok);
            const int number = state.value.section(QLatin1Char(':'), 0, 0).toInt();
            // The file may be ahead of the report: a child killed after its write but before its
            // print leaves 4 on disk with 3 reported. It must never be behind.
            QVERIFY2(number >= lastSeen, qPrintable(QStringLiteral("%1 on disk, %2 written").arg(number).arg(lastSeen)));
            // The number on disk gives the complete expected text, so a value cut short or mixed
            // from two writes is caught.
            QCOMPARE(state.value, stateText(number));
            QVERIFY(QDir(dir).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
        }
    }

    // A value read once is not decrypted again, yet a change made through another store of the
    // account, or under another store key, reads as it now is.
    void readValuesFollowTheStoredOnes()
    {
        // Both are built under the same app word and so share an account, while each keeps its own
        // memory of values read.
        SecureStore reader(&createPlatformSecureStorage);
        SecureStore writer(&createPlatformSecureStorage);
        QVERIFY(await(writer.write(QStringLiteral("cached"), QStringLiteral("one"))));
        QCOMPARE(await(reader.read(QStringLiteral("cached"))), Text(QStringLiteral("one")));
        // The second read may come from that memory; the write through the other store that
        // follows must still be noticed.
        QCOMPARE(await(reader.read(QStringLiteral("cached"))), Text(QStringLiteral("one")));
        QVERIFY(await(writer.write(QStringLiteral("cached"), QStringLiteral("two"))));
        QCOMPARE(await(reader.read(QStringLiteral("cached"))), Text(QStringLiteral("two")));
        QVERIFY(await(writer.remove(QStringLiteral("cached"))));
        QCOMPARE(await(reader.read(QStringLiteral("cached"))), absent);

        auto storage = std::make_shared<ScriptedStorage>();
        SecureStore scripted([storage](const QString &) { return storage; });
        storage->values.insert(QStringLiteral("k"), encryptForStorage(QStringLiteral("plain")));
        QCOMPARE(await(scripted.read(QStringLiteral("k"))), Text(QStringLiteral("plain")));
        // Only the key changes here, not the stored text, so a memory that compared just the
        // stored text would still answer "plain".
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting),
                                     QStringLiteral("HxwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEAAAA="));
        // What another key makes of the value is not fixed, so the check only rules out the old
        // text.
        QVERIFY(await(scripted.read(QStringLiteral("k"))) != Text(QStringLiteral("plain")));
    }

    // A change another store made is read, even one that leaves the file's size as it was.
    void changesOfAnotherStoreAreRead()
    {
        const QString dir = m_dir.path() + QStringLiteral("/reload");
        FileSecureStorage reader(QStringLiteral("l_app_config_service"), dir);
        FileSecureStorage writer(QStringLiteral("l_app_config_service"), dir);
        // The values run from value-0 to value-9 and all have the same length, so the file size
        // does not give a change away. Each one differs from its predecessor, so a stale read
        // shows at once.
        for (int i = 0; i < 20; ++i) {
            const QString value = QStringLiteral("value-%1").arg(i % 10);
            QCOMPARE(await(writer.write(QStringLiteral("k"), value)), SecureStorage::Status::Ok);
            QCOMPARE(await(reader.read(QStringLiteral("k"))).value, value);
        }
        QCOMPARE(await(writer.remove(QStringLiteral("k"))), SecureStorage::Status::Ok);
        QCOMPARE(await(reader.read(QStringLiteral("k"))).status, SecureStorage::Status::NotFound);
    }

    // Folders and files from older versions, or made by hand, lose their wider modes.
    void widerModesAreTightened()
    {
        const QString dir = m_dir.path() + QStringLiteral("/wide");
        FileSecureStorage storage(QStringLiteral("w_app_config_service"), dir);
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("a"), QStringLiteral("1"))));
        const auto wide = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // The usual 0755 for the folder and, below, 0644 for the file.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner | wide | QFileDevice::ExeGroup
                                               | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(storage.filePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | wide));

        // A write of any key is enough to bring both back to owner only.
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("b"), QStringLiteral("2"))));
        QCOMPARE(QFileInfo(dir).permissions() & ownerOnlyMask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QFile(storage.filePath()).permissions() & ownerOnlyMask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("a"))), Text(QStringLiteral("1")));
    }

    void accountNamesCannotLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("parent") << QStringLiteral("../escape");
        QTest::newRow("dots") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("empty") << QString();
        // In many regular expressions a closing $ also matches before a final line break, so a
        // check built that way would let this name through.
        QTest::newRow("trailing line break") << QStringLiteral("escape\n");
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a'));
    }

    void accountNamesCannotLeaveTheFolder()
    {
        QFETCH(QString, account);
        // The folder lies one level deeper than "jail", so "../escape" would end up as
        // jail/escape.json, the very path checked below.
        const QString dir = m_dir.path() + QStringLiteral("/jail/secure");
        FileSecureStorage storage(account, dir);
        // A name that is not accepted makes the write fail; it is not turned into another name.
        QCOMPARE(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))), false);
        QVERIFY(!QFileInfo::exists(m_dir.path() + QStringLiteral("/jail/escape.json")));
    }

    void onlyAccessDeniedIsRetried_data()
    {
        QTest::addColumn<int>("denials");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("attempts");
        QTest::newRow("no failure") << 0 << false << true << 1;
        QTest::newRow("denied once") << 1 << false << true << 2;
        // Six attempts at most: five denials leave the sixth to succeed, while the sixth denial in
        // the next row uses up the last one.
        QTest::newRow("denied five times") << 5 << false << true << 6;
        QTest::newRow("denied six times") << 6 << false << false << 6;
        // Any other failure is final at the first attempt.
        QTest::newRow("other failure") << 0 << true << false << 1;
    }

    void onlyAccessDeniedIsRetried()
    {
        QFETCH(int, denials);
        QFETCH(bool, broken);
        QFETCH(bool, succeeds);
        QFETCH(int, attempts);

        ScriptedStorage storage;
        storage.denials = denials;
        storage.broken = broken;
        QCOMPARE(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))), succeeds);
        QCOMPARE(storage.attempts, attempts);

        ScriptedStorage reading;
        // Must be encrypted, since the helper decrypts what it reads. An absent result then comes
        // from the refusals alone.
        reading.values.insert(QStringLiteral("k"), encryptForStorage(QStringLiteral("v")));
        reading.denials = denials;
        reading.broken = broken;
        QCOMPARE(await(readSecureIn(reading, QStringLiteral("k"))),
                 succeeds ? Text(QStringLiteral("v")) : absent);
        QCOMPARE(reading.attempts, attempts);

        // Nothing is stored here, but removing a missing key counts as success, so the outcome
        // depends only on the refusals.
        ScriptedStorage removing;
        removing.denials = denials;
        removing.broken = broken;
        QCOMPARE(await(deleteSecureIn(removing, QStringLiteral("k"))), succeeds);
        QCOMPARE(removing.attempts, attempts);

        // The store of the app word retries alike.
        auto scripted = std::make_shared<ScriptedStorage>();
        scripted->denials = denials;
        scripted->broken = broken;
        SecureStore store([scripted](const QString &) { return scripted; });
        QCOMPARE(await(store.write(QStringLiteral("k"), QStringLiteral("v"))), succeeds);
        QCOMPARE(scripted->attempts, attempts);
    }

    // The store of the app word moves to the new word's account only when told the word changed;
    // what the old account holds stays there and is found again on the way back.
    void storeMovesToTheNewAppWordsAccountWhenTold()
    {
        const QString dir = m_dir.path() + QStringLiteral("/words");
        // Records every account for which the store asks the factory, which shows when it moves
        // and when it stays.
        QStringList made;
        const SecureStore::StorageFactory files = [dir, &made](const QString &account) {
            made << account;
            return std::make_shared<FileSecureStorage>(account, dir);
        };
        const QString key = QStringLiteral("k");
        QVERIFY(setAppWord(QStringLiteral("pirn")));
        SecureStore store(files);
        QCOMPARE(store.account(), QStringLiteral("pirn_app_config_service"));
        QVERIFY(await(store.write(key, QStringLiteral("pirn value"))));

        QVERIFY(setAppWord(QStringLiteral("other")));
        // The word has changed already, but the store keeps its account until appWordChanged() is
        // called.
        QCOMPARE(store.account(), QStringLiteral("pirn_app_config_service"));
        store.appWordChanged();
        QCOMPARE(store.account(), QStringLiteral("other_app_config_service"));
        QCOMPARE(await(store.read(key)), absent);
        QVERIFY(await(store.write(key, QStringLiteral("other value"))));
        // Opens the old account directly, to see its value while the store is on the other one.
        FileSecureStorage before(QStringLiteral("pirn_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(before, key)), Text(QStringLiteral("pirn value")));
        // Told again without a change, it stays where it is.
        store.appWordChanged();
        // One storage for "pirn" and one for "other": the repeated call above asked for none.
        QCOMPARE(made.size(), 2);

        QVERIFY(setAppWord(QStringLiteral("pirn")));
        store.appWordChanged();
        QCOMPARE(await(store.read(key)), Text(QStringLiteral("pirn value")));
        // Removes the key from the current account only, as the two checks after it show.
        QVERIFY(await(store.remove(key)));
        QCOMPARE(await(readSecureIn(before, key)), absent);
        FileSecureStorage other(QStringLiteral("other_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(other, key)), Text(QStringLiteral("other value")));
    }

    // Only the client's own setting picks the store: no other variable of the environment
    // moves the values out of the keyring.
    void onlyItsSettingForcesTheBackend_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<int>("backend");
        QTest::newRow("none") << QByteArray() << int(PlatformSecureStorage::Backend::Auto);
        QTest::newRow("file") << QByteArray("file") << int(PlatformSecureStorage::Backend::File);
        // Written with a capital on purpose: the case of the setting does not matter.
        QTest::newRow("keyring") << QByteArray("Keyring") << int(PlatformSecureStorage::Backend::Keyring);
        QTest::newRow("auto") << QByteArray("auto") << int(PlatformSecureStorage::Backend::Auto);
    }
    void onlyItsSettingForcesTheBackend()
    {
        QFETCH(QByteArray, setting);
        // The empty row stands for a variable that is not set at all, which must mean the same as
        // "auto".
        if (setting.isEmpty())
            qunsetenv(PlatformSecureStorage::backendVariable);
        else
            qputenv(PlatformSecureStorage::backendVariable, setting);
        // Once the test runs' switch.
        qputenv("VX_TESTING", "1");
        const ScopeExit restore([] { qunsetenv("VX_TESTING"); });
        // Compared as integers, the type of the column.
        QTEST(int(PlatformSecureStorage::forcedBackend()), "backend");
    }

    void forcedFileBackendIsUsed()
    {
        qputenv(PlatformSecureStorage::backendVariable, "file");
        PlatformSecureStorage storage(QStringLiteral("forced_app_config_service"));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))));
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::File);
        // Opened without a folder, this uses the default one. Finding the value there shows that
        // the platform storage wrote to the same file.
        FileSecureStorage direct(QStringLiteral("forced_app_config_service"));
        QCOMPARE(await(readSecureIn(direct, QStringLiteral("k"))), Text(QStringLiteral("v")));
        // Where the file holds the values, no password is kept.
        SecureStore store(&createPlatformSecureStorage);
        QVERIFY(await(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        // Asked after a write, as in answeringKeyringIsChosen(), so the store has already worked
        // with its backend.
        QVERIFY(!store.isKeyring());
    }

    void answeringKeyringIsChosen()
    {
        if (!keyringAvailable())
            QSKIP(qPrintable(m_keyringSkip));
        qputenv(PlatformSecureStorage::backendVariable, "auto");
        // Drops a remembered answer from before the private bus was there, so the choice is made
        // anew against the running keyring.
        PlatformSecureStorage::resetProbe();
        PlatformSecureStorage storage(QStringLiteral("auto_app_config_service"));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))));
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::Keyring);
        // Reading past the platform storage proves that the value is really in the keyring and not
        // just that the backend was named so.
        KeyringSecureStorage direct(QStringLiteral("auto_app_config_service"));
        QCOMPARE(await(readSecureIn(direct, QStringLiteral("k"))), Text(QStringLiteral("v")));
        SecureStore store(&createPlatformSecureStorage);
        QVERIFY(await(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY(store.isKeyring());
    }
};

int main(int argc, char *argv[])
{
    // Comes before all else: a child must neither set up a home of its own nor run the tests,
    // which would start further children.
    if (!qEnvironmentVariableIsEmpty(childModeVariable))
        return runStoreChild(argc, argv);
    // Lets the tests run without a display, while a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the application and the tests, and, being declared first, destroyed after them,
    // so all their paths fall into its lifetime.
    vx::test::IsolatedHome home;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSecureStore tc;
    // Part of what QTEST_MAIN would do. It is spelled out here because main() also has to serve
    // the child process.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_secure_store.moc"
