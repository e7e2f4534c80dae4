/*
 * Tests the encrypted key-value store from the single backends up to the store that follows the
 * app word. Most tests write through the helpers that encrypt, then read back either through the
 * matching helpers or straight from the backend to see the raw stored text. The shared tests run
 * once on a file and once on a keyring in a private D-Bus session, and the keyring rows are
 * skipped where that session cannot start. Storage calls are coroutines, which await() drives on
 * the event loop until they finish. The process environment, the cipher key setting and one
 * temporary folder are shared, so init() resets the first two and the tests use separate accounts
 * or subfolders.
 */
#include "support/test_main.h"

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

using namespace vx;

namespace {

// Owner bits and every group and other bit.
const QFileDevice::Permissions ownerOnlyMask = QFileDevice::Permissions(0x7077);
// init() installs this as the cipher key before each test. Values written under it can't be read
// while another key is set.
const QString testKeyText = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

// Turns a task with a result into one without, so it can be started detached. The result goes
// through a plain pointer, so the target must outlive the coroutine.
template<class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// Runs a task to its end on the event loop.
template<class T>
T await(QCoro::Task<T> task)
{
    // The running coroutine holds a pointer to this local, so the function must not return before
    // the task has finished.
    std::optional<T> result;
    startDetached(storeResult(std::move(task), &result));
    // On a timeout the process is ended instead of returning, because the unfinished task could
    // still write to the local above. The limit is 30 seconds.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        qFatal("a storage task did not finish");
    return *result;
}

using Text = std::optional<QString>;
// Stands for "no value under this key", which is a different result from Text(QString()), a stored
// empty text.
const Text absent;

// Refuses access a given number of times, then serves from memory; or fails outright.
class ScriptedStorage : public SecureStorage
{
public:
    // Counts down by one with each refused call; at zero the storage starts to work.
    int denials = 0;
    bool broken = false;
    // Counts every call, refused ones included, so a test can tell how often the caller tried.
    int attempts = 0;
    // Holds the stored text exactly as handed over. A test that fills it directly must put in
    // encrypted text if it reads through the decrypting helpers.
    QHash<QString, QString> values;

    QString account() const override { return QStringLiteral("scripted"); }
    QCoro::Task<ReadResult> read(const QString &key) override
    {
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
        values.insert(key, value);
        co_return Status::Ok;
    }
    // Removing a key that is not there still gives Ok, as the real backends are expected to do.
    QCoro::Task<Status> remove(const QString &key) override
    {
        const std::optional<Status> s = outcome();
        if (s)
            co_return *s;
        values.remove(key);
        co_return Status::Ok;
    }

private:
    // Decides the fate of one call: a status means fail with it, an empty optional means go on.
    // "broken" is looked at first and leaves the denials untouched. With denials = 1 the first
    // call gives AccessDenied, the second goes through, and attempts ends at 2.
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

} // namespace

// Qt Test runs the slots in the order they are declared, and the first test relies on that,
// because a later one may point the whole process at a private session bus.
class TestSecureStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Holds the process that keeps the private bus alive. It has to last as long as any keyring
    // client in this program.
    std::unique_ptr<QProcess> m_bus;
    bool m_keyringTried = false;
    // Has two uses: once a start was tried, an empty text means the keyring works, and any other
    // text is the reason shown for the skip.
    QString m_keyringSkip;
    // Grows with each storage handed out, so no two tests share an account even though they share
    // a folder or a keyring.
    int m_accounts = 0;

    // A private session bus with an unlocked keyring, started once.
    bool keyringAvailable()
    {
        if (m_keyringTried)
            return m_keyringSkip.isEmpty();
        // Set before the first early return, so a failed start is remembered and its wait is not
        // repeated for every keyring row.
        m_keyringTried = true;
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            m_keyringSkip = QStringLiteral("dbus-run-session or gnome-keyring-daemon is not installed");
            return false;
        }
        m_bus = std::make_unique<QProcess>();
        // Standard output carries the address and the ready mark; mixing in error messages could
        // push the address off the first line.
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
        // Output may arrive in pieces, so it is collected until the mark is complete. The loop
        // also ends after 15 seconds or when the process dies, and each wait lasts at most half a
        // second.
        while (!out.contains("ready\n") && timer.elapsed() < 15000 && m_bus->state() == QProcess::Running) {
            m_bus->waitForReadyRead(500);
            out += m_bus->readAllStandardOutput();
        }
        // The script prints the address first. If the variable was empty there, the first line is
        // blank and the session counts as failed.
        const QByteArray address = out.split('\n').value(0).trimmed();
        if (!out.contains("ready\n") || address.isEmpty()) {
            m_keyringSkip = QStringLiteral("the keyring session did not come up");
            return false;
        }
        // Must come before the probe, so that clients in this process connect to the private bus.
        // It stays set for the tests that follow.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        // The ready mark alone proves little: the script prints it even when the keyring daemon
        // failed to start. Only an answer from the daemon counts.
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
        // Gives t1_app_config_service, t2_app_config_service and so on. A second call within one
        // test therefore yields another account on the same backend.
        const QString account = QStringLiteral("t%1_app_config_service").arg(++m_accounts);
        if (backend == QStringLiteral("file"))
            return std::make_shared<FileSecureStorage>(account, m_dir.path() + QStringLiteral("/secure"));
        if (!keyringAvailable())
            return nullptr;
        return std::make_shared<KeyringSecureStorage>(account);
    }

// This has to be a macro: QFETCH declares "backend" in the test itself, where some tests use it
// again, and QSKIP returns from the function it stands in, which must be the test and not a
// helper.
#define BACKEND_STORAGE(name)                                                            \
    QFETCH(QString, backend);                                                            \
    const std::shared_ptr<SecureStorage> name = storageFor(backend);                     \
    if (!name)                                                                           \
        QSKIP(qPrintable(m_keyringSkip));

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
    }

    // The private bus ends with this process, when its pipe closes: a session bus that closes
    // under a live client connection makes the client's D-Bus library raise SIGTERM, and the
    // keyring thread is still being stopped then.
    void cleanupTestCase() { (void)m_bus.release(); }

    // Runs before each test and each data row. Some tests leave the backend variable or a
    // different cipher key behind, and this keeps them from changing the next one.
    void init()
    {
        qunsetenv(PlatformSecureStorage::backendVariable);
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), testKeyText);
    }

    // First, before any test starts a session bus.
    void withoutSessionBusTheFileBackendIsChosen()
    {
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Points to a socket path inside the temporary folder that nothing listens on, so a
        // connection attempt fails.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.path().toLocal8Bit() + "/no-bus");
        qputenv(PlatformSecureStorage::backendVariable, "auto");
        // The probe is reset before and after, so that neither an earlier answer decides this test
        // nor the dead address decides a later one.
        PlatformSecureStorage::resetProbe();
        PlatformSecureStorage storage(QStringLiteral("nobus_app_config_service"));
        QCOMPARE(await(storage.write(QStringLiteral("k"), QStringLiteral("v"))),
                 SecureStorage::Status::Ok);
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::File);
        QCOMPARE(await(storage.read(QStringLiteral("k"))).value, QStringLiteral("v"));
        PlatformSecureStorage::resetProbe();
        // qgetenv() gives an empty array for an unset variable, so in that case it is unset again
        // and not left behind as an empty value.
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
        // The empty text must come back as empty, not as absent. The third text has characters
        // outside ASCII, one of which takes two UTF-16 units, and the last spans many cipher
        // blocks. All go to the same key, so each write after the first also replaces a value.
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
        QCOMPARE(await(readSecureJsonIn(*storage, QStringLiteral("missing"))),
                 QJsonValue(QJsonValue::Null));
    }

    void nullWriteAndDeleteRemove_data() { addBackends(); }
    void nullWriteAndDeleteRemove()
    {
        BACKEND_STORAGE(storage);
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("a"), QStringLiteral("1"))));
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("b"), QStringLiteral("2"))));
        // Writing nullopt acts as a removal, so the key then reads as absent and not as an empty
        // text.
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
        // Reads from the backend itself, past the decrypting helper, to see what is really stored.
        const auto raw = await(storage->read(QStringLiteral("password")));
        QCOMPARE(raw.status, SecureStorage::Status::Ok);
        // The seven characters of the text are padded to one 16-byte block, and Base64 turns 16
        // bytes into 24 characters.
        QCOMPARE(raw.value.size(), 48); // 24 for the IV, 24 for one padded block
        QVERIFY(!raw.value.contains(QStringLiteral("hunter2")));
        QCOMPARE(decryptWithAppKey(raw.value), QStringLiteral("hunter2"));
    }

    void undecryptableValueReadsEmpty_data() { addBackends(); }
    void undecryptableValueReadsEmpty()
    {
        BACKEND_STORAGE(storage);
        // Five characters are shorter than the IV text alone, so there is nothing to decrypt. The
        // key does exist, so the text reader gives an empty text where a missing key would read as
        // absent; the JSON reader gives null in both cases.
        QCOMPARE(await(storage->write(QStringLiteral("k"), QStringLiteral("short"))),
                 SecureStorage::Status::Ok);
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
        // A bare string or number counts as a whole JSON value. The last text guards against a
        // reader that simply puts brackets around its input: that would make it [1],[2], and it
        // must still read as null.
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
        // The same backend with the next account name, so the shared key "user" can be kept apart
        // by nothing but the account.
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
        // With an unusable key the encryption fails. The write has to report that without having
        // touched the stored value.
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting), QStringLiteral("broken"));
        QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("user"), QStringLiteral("new"))),
                 false);
        // The old value was encrypted under the test key, so that key has to be back before the
        // value can be read.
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
        const qint64 bound = 64 * 1024;
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::storedValueMaxBytesKey), bound);
        // Runs on every way out, including a failed check that returns early. init() does not
        // reset this setting, so a small bound would otherwise stay in force for later tests.
        const ScopeExit restore(
            [] { BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::storedValueMaxBytesKey), QJsonValue()); });
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("user"), QStringLiteral("old"))));
        // Well within: the IV and the padding add some 70 bytes to 4/3 of the text.
        const QString fits(bound / 2, u'x');
        // 32768 characters grow to roughly 43,760 when encrypted, below the bound of 65536.
        QVERIFY(await(writeSecureIn(*storage, QStringLiteral("fits"), fits)));
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("fits"))), Text(fits));
        // As plain text this is exactly as long as the bound, but encrypted it takes about 87,450
        // characters, so it is refused and "old" stays.
        QCOMPARE(await(writeSecureIn(*storage, QStringLiteral("user"), QString(bound, u'x'))), false);
        QCOMPARE(await(readSecureIn(*storage, QStringLiteral("user"))), Text(QStringLiteral("old")));

        const QString stored = encryptForStorage(QString(bound, u'y'));
        QVERIFY(stored.size() > bound);
        // Goes to the backend directly, because the helper would refuse a value of this size.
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
            QCOMPARE(file.permissions() & ownerOnlyMask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("abc123"));
            // The folder also needs the owner's execute bit, without which its files could not be
            // opened.
            QCOMPARE(QFileInfo(dir).permissions() & ownerOnlyMask,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The first storage was destroyed at the end of the scope above, so the value can come
        // only from the disk.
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
        // The loggers run in a folder of their own here, because the report about the damaged file
        // is part of what is checked.
        createLoggers(logs.path());
        const QString dir = m_dir.path() + QStringLiteral("/damaged-") + damage;
        FileSecureStorage storage(QStringLiteral("d_app_config_service"), dir);
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("user"), QStringLiteral("{\"token\":\"t\"}"))));
        // The file holds two values before it is damaged, so losing them to a file with just the
        // next key would be a real loss.
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("hostList"), QStringLiteral("[\"https://h\"]"))));

        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        // Stays empty for the "empty" row, which has no branch of its own below.
        QByteArray damaged;
        if (damage == QStringLiteral("half"))
            damaged = written.left(written.size() / 2);
        else if (damage == QStringLiteral("array"))
            damaged = "[1]";
        else if (damage == QStringLiteral("layout"))
            damaged = "{\"user\":1}";
        // In this row the file stays as it was and the cipher key changes instead, so the copy set
        // aside must equal what was written.
        if (damage == QStringLiteral("key")) {
            BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting),
                                         QStringLiteral("HxwbGhkYFxYVFBMSERAPDg0MCwoJCAcGBQQDAgEAAAA="));
            damaged = written;
        } else {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            file.close();
        }

        // The damage shows up on this read, which gives absent and not an error. The write after
        // it must then work on a new file.
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), absent);
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("node"), QStringLiteral("n1"))));
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("node"))), Text(QStringLiteral("n1")));

        const QStringList aside = QDir(dir).entryList({QStringLiteral("d_app_config_service.json.damaged-*")},
                                                      QDir::Files);
        // Exactly one copy: neither the later write nor the later read may set a second file
        // aside.
        QCOMPARE(aside.size(), 1);
        // The suffix is eight digits, a hyphen and six digits, with nothing after them.
        QVERIFY(QRegularExpression(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch());
        QFile kept(QDir(dir).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy must match the damaged content byte for byte, so whatever is left in it can
        // still be recovered.
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(kept.permissions() & ownerOnlyMask, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        destroyLoggers();
        QFile log(logs.filePath(QStringLiteral("logs.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log must give the full name of the copy, so that someone reading it can find the
        // file.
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
        const QString stored = await(storage.read(QStringLiteral("user"))).value;
        QString changed = stored;
        // Both texts are genuine and decrypt well, so the swap can be noticed only if the MAC
        // covers the name of the key along with the value.
        if (change == QStringLiteral("swap")) {
            changed = await(storage.read(QStringLiteral("lastOid"))).value;
        } else {
            // Position 3 lies inside the IV text; adding the length of the IV text moves the
            // change to the fourth character of the ciphertext.
            const int at = change == QStringLiteral("iv") ? 3 : cipherIvTextLength + 3;
            // "A" becomes "B" and anything else becomes "A", so the character always differs and
            // is still a valid Base64 letter.
            changed[at] = changed[at] == u'A' ? u'B' : u'A';
        }

        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray data = file.readAll();
        file.close();
        // Makes sure the stored text appears in the file as it is; otherwise the replacement below
        // would change nothing and the test would prove nothing.
        QVERIFY(data.contains(stored.toLatin1()));
        data.replace(stored.toLatin1(), changed.toLatin1());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        file.close();

        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), absent);
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("lastOid"))), Text(QStringLiteral("order-42")));
        // A write to another key must not give the changed value a fresh MAC. "user" has to stay
        // absent after it, and "lastOid" has to stay readable.
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("node"), QStringLiteral("n1"))));
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("lastOid"))), Text(QStringLiteral("order-42")));
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), absent);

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
        // The storage has not written anything yet, so the test creates the folder itself before
        // placing the old file there.
        QVERIFY(QDir().mkpath(dir));
        FileSecureStorage storage(QStringLiteral("f_app_config_service"), dir);
        // The old layout is a flat object from key to encrypted text, without the "format" and
        // "entries" members checked below.
        const QJsonObject old{{QStringLiteral("user"), encryptForStorage(QStringLiteral("alice"))},
                              {QStringLiteral("deviceID"), encryptForStorage(QStringLiteral("d-1"))}};
        QFile file(storage.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(old).toJson());
        file.close();

        // A read alone is enough to bring the file to the current layout; no write comes before
        // the file is checked.
        QCOMPARE(await(readSecureIn(storage, QStringLiteral("user"))), Text(QStringLiteral("alice")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject rewritten = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QCOMPARE(rewritten.value(QStringLiteral("format")), QJsonValue(FileSecureStorage::fileFormat));
        // keys() returns the names sorted, so "deviceID" comes first. Both entries must be carried
        // over, not just the one that was read.
        QCOMPARE(rewritten.value(QStringLiteral("entries")).toObject().keys(),
                 (QStringList{QStringLiteral("deviceID"), QStringLiteral("user")}));
        FileSecureStorage again(QStringLiteral("f_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(again, QStringLiteral("deviceID"))), Text(QStringLiteral("d-1")));
        // An old layout is not damage, so no copy may have been set aside.
        QVERIFY(QDir(dir).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty());
    }

    // Folders and files from older versions, or made by hand, lose their wider modes.
    void widerModesAreTightened()
    {
        const QString dir = m_dir.path() + QStringLiteral("/wide");
        FileSecureStorage storage(QStringLiteral("w_app_config_service"), dir);
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("a"), QStringLiteral("1"))));
        const auto wide = QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Gives the folder mode 755 and the file below mode 644, both readable by everyone, before
        // the next write.
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner | wide | QFileDevice::ExeGroup
                                               | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(storage.filePath(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | wide));

        // This write has to narrow both modes again, and the value stored earlier must survive it.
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
        // In many regular expressions "$" also matches before a final line break, so a check that
        // ends in "$" would accept this name.
        QTest::newRow("trailing line break") << QStringLiteral("escape\n");
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a'));
    }

    void accountNamesCannotLeaveTheFolder()
    {
        QFETCH(QString, account);
        // The storage folder sits one level below "jail", so an account of ../escape would put its
        // file at jail/escape.json, where the last check looks.
        const QString dir = m_dir.path() + QStringLiteral("/jail/secure");
        FileSecureStorage storage(account, dir);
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
        // The limit is six tries, the first one and five retries. Five denials leave the sixth try
        // to succeed; six denials use them all up and the call fails.
        QTest::newRow("denied five times") << 5 << false << true << 6;
        QTest::newRow("denied six times") << 6 << false << false << 6;
        // A failure other than a denied access is final, so a single attempt is expected.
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
        // Put in encrypted, because the read helper decrypts what the storage returns.
        reading.values.insert(QStringLiteral("k"), encryptForStorage(QStringLiteral("v")));
        reading.denials = denials;
        reading.broken = broken;
        // A read that fails for good looks like a missing key to the caller; it has no status to
        // tell the two apart.
        QCOMPARE(await(readSecureIn(reading, QStringLiteral("k"))),
                 succeeds ? Text(QStringLiteral("v")) : absent);
        QCOMPARE(reading.attempts, attempts);

        ScriptedStorage removing;
        removing.denials = denials;
        removing.broken = broken;
        QCOMPARE(await(deleteSecureIn(removing, QStringLiteral("k"))), succeeds);
        QCOMPARE(removing.attempts, attempts);

        // The store of the app word retries alike.
        auto scripted = std::make_shared<ScriptedStorage>();
        scripted->denials = denials;
        scripted->broken = broken;
        // The factory returns the same object for whatever account it is asked for, so the test
        // can count the store's attempts on it.
        SecureStore store([scripted](const QString &) { return scripted; });
        QCOMPARE(await(store.write(QStringLiteral("k"), QStringLiteral("v"))), succeeds);
        QCOMPARE(scripted->attempts, attempts);
    }

    // The store of the app word moves to the new word's account only when told the word changed;
    // what the old account holds stays there and is found again on the way back.
    void storeMovesToTheNewAppWordsAccountWhenTold()
    {
        const QString dir = m_dir.path() + QStringLiteral("/words");
        QStringList made;
        // Notes each account the store asks for. The list is captured by reference and declared
        // before the store, so it outlives the store.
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
        // Changing the word has no effect on the store by itself; it stays on the old account
        // until it is told.
        QCOMPARE(store.account(), QStringLiteral("pirn_app_config_service"));
        store.appWordChanged();
        QCOMPARE(store.account(), QStringLiteral("other_app_config_service"));
        QCOMPARE(await(store.read(key)), absent);
        QVERIFY(await(store.write(key, QStringLiteral("other value"))));
        // A second storage on the old account's file shows that the value is still there while the
        // store works elsewhere.
        FileSecureStorage before(QStringLiteral("pirn_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(before, key)), Text(QStringLiteral("pirn value")));
        // Told again without a change, it stays where it is.
        store.appWordChanged();
        // The factory ran once for each word, so the repeated notice did not open the account
        // again.
        QCOMPARE(made.size(), 2);

        QVERIFY(setAppWord(QStringLiteral("pirn")));
        store.appWordChanged();
        QCOMPARE(await(store.read(key)), Text(QStringLiteral("pirn value")));
        QVERIFY(await(store.remove(key)));
        // "before" has read this key already and must still see a removal made through another
        // object, so it may not answer from an old copy.
        QCOMPARE(await(readSecureIn(before, key)), absent);
        FileSecureStorage other(QStringLiteral("other_app_config_service"), dir);
        QCOMPARE(await(readSecureIn(other, key)), Text(QStringLiteral("other value")));
    }

    void forcedFileBackendIsUsed()
    {
        qputenv(PlatformSecureStorage::backendVariable, "file");
        PlatformSecureStorage storage(QStringLiteral("forced_app_config_service"));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))));
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::File);
        // Opens the default folder for the same account. Finding the value there shows that the
        // forced choice really wrote to the file.
        FileSecureStorage direct(QStringLiteral("forced_app_config_service"));
        QCOMPARE(await(readSecureIn(direct, QStringLiteral("k"))), Text(QStringLiteral("v")));
        // Where the file holds the values, no password is kept.
        SecureStore store(&createPlatformSecureStorage);
        QVERIFY(await(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        // Asked after a write, so the answer describes a backend that has been used.
        QVERIFY(!store.isKeyring());
    }

    void answeringKeyringIsChosen()
    {
        if (!keyringAvailable())
            QSKIP(qPrintable(m_keyringSkip));
        qputenv(PlatformSecureStorage::backendVariable, "auto");
        // Earlier tests may have settled on a backend, so the choice is made again now that the
        // private keyring answers.
        PlatformSecureStorage::resetProbe();
        PlatformSecureStorage storage(QStringLiteral("auto_app_config_service"));
        QVERIFY(await(writeSecureIn(storage, QStringLiteral("k"), QStringLiteral("v"))));
        QCOMPARE(storage.backend(), PlatformSecureStorage::Backend::Keyring);
        // Reads past the choosing layer to show that the value is in the keyring itself.
        KeyringSecureStorage direct(QStringLiteral("auto_app_config_service"));
        QCOMPARE(await(readSecureIn(direct, QStringLiteral("k"))), Text(QStringLiteral("v")));
        SecureStore store(&createPlatformSecureStorage);
        QVERIFY(await(store.write(QStringLiteral("k"), QStringLiteral("v"))));
        QVERIFY(store.isKeyring());
    }
};

VX_TEST_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
