/*
 * Tests the preference store over its two backings: the platform one, which keeps an ini file, and
 * the fallback, which keeps a single encrypted entry in the secure storage. The await() helpers
 * spin the event loop until a coroutine has ended, so a test can use the store's asynchronous
 * saves like plain calls. A restart is played by building another store over what the last one
 * saved. The ini file, the secure entry, the environment and the service locator outlive a single
 * test, so init() clears them before each test function or data row.
 */
#include "support/test_main.h"

#include "core/app_statics.h"
#include "core/build_settings.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "app/service_registration.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "platform/platform_secure_storage.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace vx;

namespace {

// Writes through out after the task ends, so *out must outlive this coroutine. await() ensures
// that by not returning before the value is there.
template<class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// A task without a result leaves nothing to put in an optional, so its end is reported through a
// flag instead.
QCoro::Task<> markDone(QCoro::Task<> task, bool *done)
{
    // QCoro tasks can only be moved, never copied, hence the std::move on the parameter.
    co_await std::move(task);
    *done = true;
}

// Ends the whole program on a timeout instead of failing one test: the helpers return values, so
// QVERIFY with its bare return cannot be used in them, and a coroutine still running would hold a
// pointer into a stack frame that is gone.
void waitOrDie(const std::function<bool()> &condition)
{
    if (!QTest::qWaitFor(condition, 30000))
        qFatal("a preference task did not finish");
}

// The optional starts empty and counts as finished once it holds a value, whatever that value is.
// A task that yields false therefore still ends the wait, and T needs no default constructor.
template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    startDetached(storeResult(std::move(task), &result));
    waitOrDie([&] { return result.has_value(); });
    return *result;
}

// Chosen over the template for tasks without a result, because a plain function wins an equal
// match. The template could not serve them: std::optional<void> does not exist.
void await(QCoro::Task<> task)
{
    bool done = false;
    startDetached(markDone(std::move(task), &done));
    waitOrDie([&] { return done; });
}

// Has to name the same file the platform backing uses: init() deletes it, and two tests write it
// by hand before or beside a store.
QString iniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/preferences.ini");
}

// What the root does once the preferences are registered: the brand words follow them.
void loadBrandFrom(const PreferenceStore &store)
{
    // A missing app word is passed on as an empty optional, while a missing flag counts as false.
    loadBrandPreferences({store.getPrefString(QStringLiteral("app")),
                          store.getPrefBool(QStringLiteral("isChannelAndSourceReset")).value_or(false)});
}

// A null backing puts the store on the secure entry. The wait is needed because loading is
// asynchronous and the getters answer at once from what has been loaded.
std::unique_ptr<PreferenceStore> makeStore(bool fallback)
{
    auto store = std::make_unique<PreferenceStore>(fallback ? nullptr : openPlatformPreferences());
    waitOrDie([&] { return store->isLoaded(); });
    return store;
}

// The one key under which the fallback keeps its map. init() deletes it, and the fallback tests
// read or write it behind the store's back.
const QString sharedKey = QString::fromLatin1(sharedPreferencesKey);

} // namespace

class TestPreferenceStore : public QObject
{
    Q_OBJECT

    void addBackings()
    {
        // The column name has to match the QFETCH in each test that uses these rows.
        QTest::addColumn<bool>("fallback");
        QTest::newRow("platform") << false;
        QTest::newRow("fallback") << true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Never the user's keyring: the secure store under test is the file one.
        qputenv(PlatformSecureStorage::backendVariable, "file");
        // Values are encrypted on their way into the secure storage, and without a usable key such
        // a write fails, so the key is set once before any test saves through the fallback.
        BuildSettings::overrideValue(QString::fromLatin1(cipherKeySetting),
                                     QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="));
    }

    // Clearing happens before a test and not after it, so a test that returned early from a failed
    // check leaves nothing behind for the next one.
    void init()
    {
        ServiceLocator::instance().reset();
        // fallbackCanBeForced() leaves this variable set. If it stayed, createPreferenceStore()
        // would build fallback stores in later tests, and secondRegistrationReloadsAndLogs() would
        // not see the line it adds to the ini file.
        qunsetenv(preferenceFallbackVariable);
        QFile::remove(iniPath());
        // The result can be ignored: deleting an entry that does not exist also succeeds.
        await(deleteSecureIn(*preferencesSecureStorage(), sharedKey));
    }

    // Ten values on each of two backings, twenty rows. The text rows imitate other types on
    // purpose: "42" and "true" look like a number and a flag, "i:5" like a value with a type tag,
    // and "a, b" like a list in an ini file. Each must come back as the text it was.
    void typedReads_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        for (bool fallback : {false, true}) {
            const char *backing = fallback ? "fallback" : "platform";
            QTest::addRow("%s text", backing) << fallback << "text" << QVariant(QStringLiteral("en"));
            QTest::addRow("%s empty text", backing) << fallback << "text" << QVariant(QString());
            QTest::addRow("%s numeric text", backing) << fallback << "text" << QVariant(QStringLiteral("42"));
            QTest::addRow("%s boolean text", backing) << fallback << "text" << QVariant(QStringLiteral("true"));
            QTest::addRow("%s tag-like text", backing) << fallback << "text" << QVariant(QStringLiteral("i:5"));
            QTest::addRow("%s comma text", backing) << fallback << "text" << QVariant(QStringLiteral("a, b"));
            // Larger than 2147483647, so a backing that cut integers to 32 bits would fail here.
            QTest::addRow("%s integer", backing) << fallback << "int" << QVariant(qint64(1734307200123));
            QTest::addRow("%s negative", backing) << fallback << "int" << QVariant(qint64(-7));
            QTest::addRow("%s true", backing) << fallback << "bool" << QVariant(true);
            QTest::addRow("%s false", backing) << fallback << "bool" << QVariant(false);
        }
    }

    // Every key has one type; reading it as another answers nothing.
    void typedReads()
    {
        QFETCH(bool, fallback);
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        // Both runs belong to one data row, so init() does not clear the storage between them. The
        // first store is destroyed at the end of its run, before the second is built.
        for (int run = 0; run < 2; ++run) {
            std::unique_ptr<PreferenceStore> store = makeStore(fallback);
            if (run == 0) { // the second run reads what the first wrote, as after a restart
                if (kind == QStringLiteral("text"))
                    await(store->setPrefString(QStringLiteral("k"), value.toString()));
                else if (kind == QStringLiteral("int"))
                    await(store->setPrefInt(QStringLiteral("k"), value.toLongLong()));
                else
                    await(store->setPrefBool(QStringLiteral("k"), value.toBool()));
            }
            // The key exists whatever its type, and even when its text is empty. hasPref() thus
            // tells a value of another type from a missing one, which the typed getters do not.
            QVERIFY(store->hasPref(QStringLiteral("k")));
            QCOMPARE(store->getPrefString(QStringLiteral("k")),
                     kind == QStringLiteral("text") ? std::optional(value.toString()) : std::nullopt);
            QCOMPARE(store->getPrefInt(QStringLiteral("k")),
                     kind == QStringLiteral("int") ? std::optional(value.toLongLong()) : std::nullopt);
            QCOMPARE(store->getPrefBool(QStringLiteral("k")),
                     kind == QStringLiteral("bool") ? std::optional(value.toBool()) : std::nullopt);
            // Holds for the row "a, b" as well: a text saved by the store must not be split at its
            // comma, unlike the untagged line in untaggedIniValuesReadAsText().
            QCOMPARE(store->getPrefStringList(QStringLiteral("k")), std::optional<QStringList>());
        }
    }

    void missingKeysReadNothing_data() { addBackings(); }
    void missingKeysReadNothing()
    {
        // A missing key gives an empty optional and no default, so the caller picks one, as
        // loadBrandFrom() does with value_or(false).
        QFETCH(bool, fallback);
        std::unique_ptr<PreferenceStore> store = makeStore(fallback);
        QVERIFY(!store->hasPref(QStringLiteral("none")));
        QCOMPARE(store->getPrefString(QStringLiteral("none")), std::optional<QString>());
        QCOMPARE(store->getPrefInt(QStringLiteral("none")), std::optional<qint64>());
        QCOMPARE(store->getPrefBool(QStringLiteral("none")), std::optional<bool>());
        QCOMPARE(store->getPrefStringList(QStringLiteral("none")), std::optional<QStringList>());
    }

    void keysAndRemoval_data() { addBackings(); }
    void keysAndRemoval()
    {
        QFETCH(bool, fallback);
        std::unique_ptr<PreferenceStore> store = makeStore(fallback);
        // Saved as false on purpose: a flag that is off is still a key of its own, in
        // getPrefKeys() and for hasPref().
        await(store->setPrefBool(QStringLiteral("privacyPolicyAgreed"), false));
        await(store->setPrefString(QStringLiteral("langCode"), QStringLiteral("zh_hans")));
        await(store->setPrefInt(QStringLiteral("appLaunchTime"), 5));
        QCOMPARE(store->getPrefKeys(), (QSet<QString>{QStringLiteral("privacyPolicyAgreed"),
                                                      QStringLiteral("langCode"),
                                                      QStringLiteral("appLaunchTime")}));
        QVERIFY(store->hasPref(QStringLiteral("privacyPolicyAgreed")));
        await(store->removePref(QStringLiteral("langCode")));
        QVERIFY(!store->hasPref(QStringLiteral("langCode")));
        // The removal is persisted too.
        std::unique_ptr<PreferenceStore> again = makeStore(fallback);
        // The first store is still alive here, so the removal must have reached the storage by the
        // time its task ended and cannot wait for the destructor.
        QCOMPARE(again->getPrefKeys(), (QSet<QString>{QStringLiteral("privacyPolicyAgreed"),
                                                      QStringLiteral("appLaunchTime")}));
    }

    void untaggedIniValuesReadAsText()
    {
        // Opening a file for writing does not create its folder, and no store has been built yet
        // that might have done so.
        QVERIFY(QDir().mkpath(QFileInfo(iniPath()).absolutePath()));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // None of these values carries a type tag. "42" is then a text and no integer, "true" is
        // no flag, and the unquoted comma makes QSettings split the last line into the two items
        // "a" and "b".
        file.write("[General]\nplain=hello\nnumber=42\nflag=true\nlist=a, b\n");
        file.close();
        std::unique_ptr<PreferenceStore> store = makeStore(false);
        QCOMPARE(store->getPrefString(QStringLiteral("plain")), std::optional(QStringLiteral("hello")));
        QCOMPARE(store->getPrefString(QStringLiteral("number")), std::optional(QStringLiteral("42")));
        QCOMPARE(store->getPrefInt(QStringLiteral("number")), std::optional<qint64>());
        QCOMPARE(store->getPrefBool(QStringLiteral("flag")), std::optional<bool>());
        QCOMPARE(store->getPrefStringList(QStringLiteral("list")),
                 std::optional(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void fallbackKeepsTheWholeMapInOneSecureEntry()
    {
        std::unique_ptr<PreferenceStore> store = makeStore(true);
        await(store->setPrefString(QStringLiteral("a"), QStringLiteral("x")));
        await(store->setPrefInt(QStringLiteral("b"), 3));
        await(store->setPrefBool(QStringLiteral("c"), true));
        // Reads the entry without the store, which shows the saved form: one JSON object whose
        // values keep their JSON types, with 3 as a number and no tags.
        const QJsonValue saved = await(readSecureJsonIn(*preferencesSecureStorage(), sharedKey));
        QCOMPARE(saved, QJsonValue(QJsonObject{{QStringLiteral("a"), QStringLiteral("x")},
                                               {QStringLiteral("b"), 3},
                                               {QStringLiteral("c"), true}}));
    }

    // Saved by one store, read by the next one after a restart, and again by a third.
    void fallbackSurvivesARestart()
    {
        {
            // The inner scope destroys this store before the next one loads.
            std::unique_ptr<PreferenceStore> store = makeStore(true);
            await(store->setPrefString(QStringLiteral("countryCode"), QStringLiteral("us_auto")));
            await(store->setPrefInt(QStringLiteral("lastCCC"), 1700000000000));
        }
        std::unique_ptr<PreferenceStore> restarted = makeStore(true);
        QCOMPARE(restarted->getPrefString(QStringLiteral("countryCode")), std::optional(QStringLiteral("us_auto")));
        QCOMPARE(restarted->getPrefInt(QStringLiteral("lastCCC")), std::optional<qint64>(1700000000000));
        await(restarted->setPrefBool(QStringLiteral("flag"), true));

        // Each save replaces the whole map, so saving "flag" must write back the country code that
        // the second store had only loaded. A store that saved just its own changes would lose it.
        std::unique_ptr<PreferenceStore> third = makeStore(true);
        QCOMPARE(third->getPrefBool(QStringLiteral("flag")), std::optional(true));
        QCOMPARE(third->getPrefString(QStringLiteral("countryCode")), std::optional(QStringLiteral("us_auto")));
    }

    // Four rows: each direction of the switch, with and without another save after it.
    void fallbackSurvivesAnAppWordSwitchAndARestart_data()
    {
        QTest::addColumn<QString>("fromWord");
        QTest::addColumn<QString>("toWord");
        QTest::addColumn<bool>("changeAfter");
        for (bool changeAfter : {false, true}) {
            const char *then = changeAfter ? ", then a change" : "";
            QTest::addRow("to another word%s", then) << QStringLiteral("pirn") << QStringLiteral("brand2") << changeAfter;
            QTest::addRow("back to the default word%s", then)
                << QStringLiteral("brand2") << QStringLiteral("pirn") << changeAfter;
        }
    }

    // The app word names the secure store's account and is itself a preference:
    // the preferences must be found again at the next start, whatever the word.
    void fallbackSurvivesAnAppWordSwitchAndARestart()
    {
        QFETCH(QString, fromWord);
        QFETCH(QString, toWord);
        QFETCH(bool, changeAfter);
        const QString appKey = QStringLiteral("app");
        auto &locator = ServiceLocator::instance();
        // A run that ended on fromWord.
        resetAppStatics();
        {
            std::unique_ptr<PreferenceStore> store = makeStore(true);
            // The default word is represented by the absence of the key, so it is not written. The
            // switch further down removes the key for the same reason.
            if (fromWord != QString::fromLatin1(defaultAppWord))
                await(store->setPrefString(appKey, fromWord));
            await(store->setPrefString(QStringLiteral("langCode"), QStringLiteral("zh_hans")));
        }

        // This run: the app word comes from the loaded preferences, then changes.
        resetAppStatics();
        // Built without arguments, this store has to find what makeStore(true) saved above.
        auto store = std::make_shared<PreferenceStore>();
        QTRY_VERIFY(store->isLoaded());
        locator.registerSingleton<PreferenceStore>(store);
        loadBrandFrom(*store);
        // The store of the app word moves with it, the preferences do not.
        SecureStore secure(&createPlatformSecureStorage);
        // Shows that the word really came out of the loaded preferences, since the statics were
        // reset before. In the rows that start from the default word there is no key, and the
        // reset alone gives it.
        QCOMPARE(appWord(), fromWord);
        if (toWord == QString::fromLatin1(defaultAppWord))
            await(store->removePref(appKey));
        else
            await(store->setPrefString(appKey, toWord));
        QVERIFY(setAppWord(toWord));
        // Setting the word does not move a secure store; it changes its account only on this call.
        // For "brand2" the account becomes that word followed by the common suffix.
        secure.appWordChanged();
        QCOMPARE(secure.account(), toWord + QString::fromLatin1(secureAccountSuffix));
        // A save made after the word has changed must go to the same entry as the ones before, or
        // the next start would find only part of the map.
        if (changeAfter)
            await(store->setPrefString(QStringLiteral("countryCode"), QStringLiteral("us_auto")));

        // The next start.
        locator.reset();
        resetAppStatics();
        // The locator and this test each hold a shared pointer, and both have to let go before the
        // next start is played.
        store.reset();
        auto restarted = std::make_shared<PreferenceStore>();
        QTRY_VERIFY(restarted->isLoaded());
        locator.registerSingleton<PreferenceStore>(restarted);
        loadBrandFrom(*restarted);
        QCOMPARE(appWord(), toWord);
        QCOMPARE(restarted->getPrefString(QStringLiteral("langCode")), std::optional(QStringLiteral("zh_hans")));
        QCOMPARE(restarted->getPrefString(QStringLiteral("countryCode")),
                 changeAfter ? std::optional(QStringLiteral("us_auto")) : std::nullopt);
        // init() does not reset the app statics, so the word is put back here for the tests that
        // follow.
        resetAppStatics();
    }

    void fallbackListsBecomeTexts()
    {
        // Written directly as JSON to cover items of every scalar kind. Each turns into its text:
        // 1 becomes "1", true becomes "true", 2.5 becomes "2.5" and the null item becomes "null".
        const QJsonObject saved{{QStringLiteral("tours"), QJsonArray{1, QStringLiteral("a"), true, 2.5, QJsonValue()}},
                                {QStringLiteral("names"), QJsonArray{QStringLiteral("x")}},
                                {QStringLiteral("ratio"), 1.5}};
        const QString text = QString::fromUtf8(QJsonDocument(saved).toJson());
        // Has to come before the store is built, because the store takes the map in when it loads.
        QVERIFY(await(writeSecureIn(*preferencesSecureStorage(), sharedKey, text)));
        std::unique_ptr<PreferenceStore> store = makeStore(true);
        const QStringList expected{QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("true"),
                                   QStringLiteral("2.5"), QStringLiteral("null")};
        std::optional<QStringList> first = store->getPrefStringList(QStringLiteral("tours"));
        QCOMPARE(first, std::optional(expected));
        // The getter hands out a copy: appending to it must leave the store's own list at five
        // items.
        first->append(QStringLiteral("changed"));
        QCOMPARE(store->getPrefStringList(QStringLiteral("tours")), std::optional(expected));
        QCOMPARE(store->getPrefStringList(QStringLiteral("names")), std::optional(QStringList{QStringLiteral("x")}));
        QCOMPARE(store->getPrefString(QStringLiteral("tours")), std::optional<QString>());
        // A number with a fraction is neither an integer nor a text.
        QCOMPARE(store->getPrefInt(QStringLiteral("ratio")), std::optional<qint64>());
        QCOMPARE(store->getPrefString(QStringLiteral("ratio")), std::optional<QString>());
    }

    void unusableSavedMapLeavesTheStoreEmpty()
    {
        // Valid JSON that decrypts well but is an array and not a map. The store must still report
        // itself loaded, otherwise makeStore() would end the program, and it then holds no keys.
        QVERIFY(await(writeSecureIn(*preferencesSecureStorage(), sharedKey, QStringLiteral("[1,2]"))));
        std::unique_ptr<PreferenceStore> store = makeStore(true);
        QVERIFY(store->getPrefKeys().isEmpty());
    }

    void fallbackCanBeForced()
    {
        // The kind of backing is known right after construction, so nothing here waits for
        // loading.
        std::shared_ptr<PreferenceStore> store = createPreferenceStore();
        QVERIFY(store->hasPlatformStore());

        store = std::make_shared<PreferenceStore>(PreferenceFallback::Forced);
        QVERIFY(!store->hasPlatformStore());
        store = std::make_shared<PreferenceStore>(PreferenceFallback::WhenPlatformUnusable);
        QVERIFY(store->hasPlatformStore());

        // Read again at each createPreferenceStore() call, so setting it now affects the next
        // store. init() removes it afterwards.
        qputenv(preferenceFallbackVariable, "1");
        store = createPreferenceStore();
        QVERIFY(!store->hasPlatformStore());
    }

    void registrationBecomesReady_data() { addBackings(); }
    void registrationBecomesReady()
    {
        QFETCH(bool, fallback);
        const std::shared_ptr<PreferenceStore> store = std::make_shared<PreferenceStore>(
            fallback ? PreferenceFallback::Forced : PreferenceFallback::WhenPlatformUnusable);
        await(registerPreferenceStore(store));
        // Readiness may follow a little after the registration task has ended, hence the waiting
        // form of the check.
        QTRY_VERIFY(ServiceLocator::instance().isReadySync<PreferenceStore>());
        QVERIFY(store->isLoaded());
        QCOMPARE(store->hasPlatformStore(), !fallback);
        QCOMPARE(ServiceLocator::instance().get<PreferenceStore>(), store);
    }

    void registrationOfAnEarlierInstanceBecomesReady()
    {
        const std::shared_ptr<PreferenceStore> early = std::make_shared<PreferenceStore>(nullptr);
        // The store is fully loaded before it is registered, so readiness cannot depend on loading
        // that finishes only after the registration.
        QTRY_VERIFY(early->isLoaded());
        await(registerPreferenceStore(early));
        QTRY_VERIFY(ServiceLocator::instance().isReadySync<PreferenceStore>());
        QCOMPARE(ServiceLocator::instance().get<PreferenceStore>(), early);
    }

    void secondRegistrationReloadsAndLogs()
    {
        QTemporaryDir logs;
        createLoggers(logs.path());
        const std::shared_ptr<PreferenceStore> store = createPreferenceStore();
        await(registerPreferenceStore(store));
        QTRY_VERIFY(ServiceLocator::instance().isReadySync<PreferenceStore>());
        await(store->setPrefString(QStringLiteral("langCode"), QStringLiteral("en")));

        // Another process adds a key to the file.
        QFile file(iniPath());
        // Appending keeps the line with langCode that the store has just saved. The added value
        // carries the tag for text, as the store's own values do.
        QVERIFY(file.open(QIODevice::Append));
        file.write("host=s:https://tester.example\n");
        file.close();

        // Registering the same instance again makes the running store read the file anew: the
        // added key appears and the earlier one stays.
        await(registerPreferenceStore(store));
        QCOMPARE(store->getPrefString(QStringLiteral("host")), std::optional(QStringLiteral("https://tester.example")));
        QCOMPARE(store->getPrefString(QStringLiteral("langCode")), std::optional(QStringLiteral("en")));
        QFile log(logFilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("Ir:S"));
        // The second registration logs its own mark after the first one's. "Irc:S" does not
        // contain "Ir:S", so the two searches cannot hit the same place, and a missing second mark
        // gives -1, which fails the comparison too.
        QVERIFY(text.indexOf("Irc:S") > text.indexOf("Ir:S"));
        // The loggers write into the temporary folder, so they are closed before it is removed at
        // the end of this function.
        destroyLoggers();
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included below for the
// program to link.
VX_TEST_MAIN(TestPreferenceStore)
#include "tst_preference_store.moc"
