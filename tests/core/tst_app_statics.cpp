/*
 * Covers the small process-wide helpers of the application: version comparison, numeric ids,
 * audience words, brand words and text forms of values. Most tests are tables that feed one pure
 * function. The brand word tests work on shared state instead: the app word, source and channel
 * are kept for the whole process once set or read, and loading the preferences can change their
 * defaults. For that reason init() resets the state before each test, and tests that need stored
 * preferences open the store, write to it and then load from it.
 */
#include "support/test_main.h"
#include "support/task_runner.h"

#include "core/app_statics.h"
#include "core/remote_config.h"
#include "platform/preference_store.h"
#include "core/service_locator.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

using namespace vx;

// QTest::addColumn() and QFETCH pass values through the meta-type system, which needs this
// declaration for a type of our own.
Q_DECLARE_METATYPE(vx::VersionTriple)

class TestAppStatics : public QObject
{
    Q_OBJECT

    std::shared_ptr<PreferenceStore> m_prefs;

    // What the root does once the preferences have loaded.
    void loadFromPreferences()
    {
        // A flag that was never stored counts as false, so a fresh installation keeps the default
        // source and channel.
        loadBrandPreferences({m_prefs->getPrefString(QStringLiteral("app")),
                              m_prefs->getPrefBool(QStringLiteral("isChannelAndSourceReset")).value_or(false)});
    }

    // Has to finish before loadFromPreferences(), which reads through m_prefs and expects its
    // values to be loaded.
    QCoro::Task<> openPreferences()
    {
        m_prefs = createPreferenceStore();
        co_await m_prefs->waitLoaded();
    }

private Q_SLOTS:
    void init()
    {
        ServiceLocator::instance().reset();
        // Without this reset the words set by one test would stay for the next, and checks of the
        // defaults would depend on the test order.
        resetAppStatics();
    }

    void parseVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<VersionTriple>("expected");
        QTest::newRow("two parts") << "2.10" << VersionTriple{2, 10, 0};
        QTest::newRow("four parts") << "1.2.3.4" << VersionTriple{1, 2, 3};
        // The third part is "3+45", which is not a number as a whole and so counts as 0. The
        // leading 3 is not kept.
        QTest::newRow("build suffix") << "1.2.3+45" << VersionTriple{1, 2, 0};
        QTest::newRow("blanks around") << "  3.4.1 \n" << VersionTriple{3, 4, 1};
        // A part that is refused becomes 0 without stopping the parse: the 3 behind it still
        // counts. A sign makes a part invalid, and so does a plus in the next row.
        QTest::newRow("negative part") << "1.-2.3" << VersionTriple{1, 0, 3};
        QTest::newRow("plus sign") << "+1.2" << VersionTriple{0, 2, 0};
        QTest::newRow("empty") << "" << VersionTriple{0, 0, 0};
        // The first part does not fit the integer type and falls back to 0 rather than wrapping or
        // being capped.
        QTest::newRow("overflow") << "99999999999.1" << VersionTriple{0, 1, 0};
    }

    void parseVersion()
    {
        QFETCH(QString, text);
        QFETCH(VersionTriple, expected);
        // The prefix is required: inside the class the plain name finds this test slot, not the
        // function under test. The same goes for the other slots named after their function.
        QCOMPARE(vx::parseVersion(text), expected);
    }

    // The question is whether the second version is older than the first. With 2.0.0 as the
    // reference, 1.9.9 is older; swapping the arguments turns the answer round.
    void isVersionOlder_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("older");
        QTest::newRow("equal") << "1.2.3" << "1.2.3" << false;
        QTest::newRow("major") << "2.0.0" << "1.9.9" << true;
        // Parts are compared as numbers, so 10 is above 9, although "1.10" sorts before "1.9" as
        // text.
        QTest::newRow("minor numeric not textual") << "1.10" << "1.9" << true;
        QTest::newRow("revision") << "1.2.3" << "1.2.2" << true;
        QTest::newRow("newer") << "1.2.3" << "1.3" << false;
        QTest::newRow("missing parts are zero") << "1.2" << "1.2.0" << false;
    }

    void isVersionOlder()
    {
        QFETCH(QString, reference);
        QFETCH(QString, candidate);
        QFETCH(bool, older);
        QCOMPARE(vx::isVersionOlder(reference, candidate), older);
    }

    // The upper bound comes first in the call, then the lower one. Both bounds are inclusive, and
    // an empty text means no bound on that side.
    void isVersionOutOfRange_data()
    {
        QTest::addColumn<QString>("maxVersion");
        QTest::addColumn<QString>("minVersion");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("outside");
        QTest::newRow("no bounds") << QString() << "" << "1.0.0" << false;
        QTest::newRow("both bounds equal") << "1.2" << "1.2" << "1.2.0" << false;
        QTest::newRow("below minimum") << "" << "3.4.2" << "3.4.1" << true;
        // Missing parts are zero in a bound too: a maximum of 3.4 means 3.4.0, so 3.4.1 is already
        // above it and not covered by it.
        QTest::newRow("above maximum") << "3.4" << "" << "3.4.1" << true;
        QTest::newRow("at maximum") << "3.4.1" << "" << "3.4.1" << false;
        QTest::newRow("at minimum") << "" << "3.4.1" << "3.4.1" << false;
        QTest::newRow("inside") << "4" << "3" << "3.4.1" << false;
    }

    void isVersionOutOfRange()
    {
        QFETCH(QString, maxVersion);
        QFETCH(QString, minVersion);
        QFETCH(QString, current);
        QFETCH(bool, outside);
        QCOMPARE(vx::isVersionOutOfRange(maxVersion, minVersion, current), outside);
    }

    void numericIdFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("modulus");
        QTest::addColumn<qint64>("expected");
        // The character codes 97, 98 and 99 are written one after another as decimal digits,
        // giving 979899, which is below the modulus and stays as it is.
        QTest::newRow("short") << "abc" << 2147483648LL << 979899LL;
        // The codes are gathered in groups, and the remainders of the groups are added. 112, 114,
        // 111, 109 give 112114111109, with remainder 444961413; 111, 45, 50, 48, 50, 52 give
        // 1114550485052, with remainder 6471740. The sum is 451433153. One long number reduced as
        // a whole would give a different id.
        QTest::newRow("flushes past 11 digits") << "promo-2024" << 2147483648LL << 451433153LL;
        QTest::newRow("empty") << "" << 2147483648LL << 0LL;
        // The same 979899 as above, taken modulo 1000.
        QTest::newRow("small modulus") << "abc" << 1000LL << 899LL;
    }

    void numericIdFromString()
    {
        QFETCH(QString, text);
        QFETCH(qint64, modulus);
        QFETCH(qint64, expected);
        QCOMPARE(vx::numericIdFromString(text, modulus), expected);
    }

    void numericIdStaysInRangeForLongTexts()
    {
        // Each 0xFFFF unit adds the five digits 65535, so the digits run far beyond 64 bits unless
        // they are reduced on the way. The emoji adds a surrogate pair, two more units.
        const QString text = QString(5000, QChar(0xFFFF)) + QStringLiteral("\U0001F600");
        const qint64 id = vx::numericIdFromString(text);
        QVERIFY(id >= 0 && id < 2147483648LL);
        QCOMPARE(vx::numericIdFromString(text), id);
    }

    void normalizeAudienceWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kebab") << "Logged-In" << "loggedin";
        QTest::newRow("snake") << "free_purchased" << "freepurchased";
        // Only the letters a to z survive, in lower case: the digit, the blank and the accented
        // letter are all dropped.
        QTest::newRow("digits and accents") << "VIP2 \u00e9" << "vip";
    }

    void normalizeAudienceWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(vx::normalizeAudienceWord(text), expected);
    }

    void isAudienceMatch_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("userType"); // null: no user known
        QTest::addColumn<bool>("reviewMode");
        QTest::addColumn<bool>("matches");
        QTest::newRow("platform word") << "macos" << QString() << false << true;
        // Relies on init() having restored the default channel, because the preferences can switch
        // it to another word.
        QTest::newRow("channel word") << "seo" << QString() << false << true;
        QTest::newRow("bundle word") << "com.velmorix.mac" << QString() << false << true;
        // Platform, channel and bundle words are compared exactly. "MacOS" therefore misses the
        // platform, and without a user there is nothing else to compare it with.
        QTest::newRow("platform word in other case without view") << "MacOS" << QString() << false << false;
        // Once a user type is known, the word is normalized and compared with it, so the same
        // spelling matches here by a different path.
        QTest::newRow("platform word in other case is a user type") << "MacOS" << "macos" << false << true;
        QTest::newRow("logged in, signed-in user") << "LoggedIn" << "vip" << false << true;
        // A guest has a user type but does not count as logged in.
        QTest::newRow("logged in, guest") << "LoggedIn" << "guest" << false << false;
        QTest::newRow("logged out, anonymous") << "logged_out" << "anonymous" << false << true;
        QTest::newRow("logged out, free") << "loggedout" << "free" << false << false;
        QTest::newRow("user type") << "Free-Purchased" << "free_purchased" << false << true;
        // The review word depends on the mode and not on the user, so it matches with no user
        // known.
        QTest::newRow("review word in review mode") << "App-Review" << QString() << true << true;
        QTest::newRow("review word outside review mode") << "App-Review" << "free" << false << false;
        QTest::newRow("no view") << "vip" << QString() << false << false;
    }

    void isAudienceMatch()
    {
        QFETCH(QString, word);
        QFETCH(QString, userType);
        QFETCH(bool, reviewMode);
        QFETCH(bool, matches);
        // The switch is delivered as JSON text inside a string, not as a nested object. The null
        // string stands for a configuration without the switch.
        const QString record = reviewMode ? QStringLiteral(R"({"status":"on","macos":"all"})") : QString();
        RemoteConfig config;
        config.apply(QJsonObject{{"config", QJsonObject{{"app_review_switch", record}}}}, QStringLiteral("en"));
        // A null text in the table means that no user is known, which is not the same as a user
        // with an empty type.
        const std::optional<QString> type = userType.isNull() ? std::nullopt : std::optional<QString>(userType);
        QCOMPARE(vx::isAudienceMatch(word, type, appReviewMode(config)), matches);
    }

    void audienceCheckAnswersForItsUser()
    {
        // The check keeps the user type and review mode it was built with, so callers pass just
        // the word.
        const AudienceCheck check(QStringLiteral("vip"), false);
        QVERIFY(check.isAudienceMatch(QStringLiteral("vip")));
        QVERIFY(check.isAudienceMatch(QStringLiteral("loggedin")));
        QVERIFY(!check.isAudienceMatch(QStringLiteral("guest")));
        QVERIFY(!AudienceCheck(std::nullopt, false).isAudienceMatch(QStringLiteral("loggedin")));
    }

    void brandWordValidation_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "abc" << true;
        QTest::newRow("dash and underscore") << "a-b_C9" << true;
        // With the next row this pins the limit: 32 characters pass and 33 do not.
        QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << true;
        QTest::newRow("33 characters") << QString(33, QLatin1Char('x')) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("path") << "../etc" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("placeholder") << "{{lang}}" << false;
        QTest::newRow("non-ascii letter") << "caf\u00e9" << false;
        // In a regular expression a plain $ also matches before a final line break and would let
        // this word through, so the whole text has to be matched.
        QTest::newRow("trailing line break") << "abc\n" << false;
        // Unicode counts this character as a digit, but only ASCII letters, digits, the dash and
        // the underscore are accepted.
        QTest::newRow("full-width digit") << "a\uff11" << false;
    }

    void brandWordValidation()
    {
        QFETCH(QString, word);
        QFETCH(bool, accepted);
        // Starts from a known accepted word, so the checks below can show that a refused word
        // leaves the earlier one in place instead of clearing it or going back to the default.
        QVERIFY(setClipboardSource(QStringLiteral("before")));
        QVERIFY(setAppWord(QStringLiteral("before")));
        QCOMPARE(setClipboardSource(word), accepted);
        QCOMPARE(setAppWord(word), accepted);
        QCOMPARE(clipboardSource(), accepted ? word : QStringLiteral("before"));
        QCOMPARE(appWord(), accepted ? word : QStringLiteral("before"));
    }

    void brandWordsFollowThePreferences()
    {
        // Reading the defaults here also fixes them for the process, which is why the statics are
        // reset again before the preferences are loaded.
        QCOMPARE(appWord(), QStringLiteral("pirn"));
        QCOMPARE(clipboardSource(), QStringLiteral("sorvek"));
        QCOMPARE(channel(), QStringLiteral("seo"));

        QVERIFY(test::runTask(openPreferences()));
        QVERIFY(test::runTask(m_prefs->setPrefString(QStringLiteral("app"), QStringLiteral("brandx"))));
        // This flag changes the defaults of both the source and the channel to pirn; the app word
        // comes from its own preference.
        QVERIFY(test::runTask(m_prefs->setPrefBool(QStringLiteral("isChannelAndSourceReset"), true)));
        resetAppStatics();
        loadFromPreferences();
        QCOMPARE(appWord(), QStringLiteral("brandx"));
        QCOMPARE(clipboardSource(), QStringLiteral("pirn"));
        QCOMPARE(channel(), QStringLiteral("pirn"));

        // Kept once read, even when the preference changes later.
        QVERIFY(test::runTask(m_prefs->setPrefString(QStringLiteral("app"), QStringLiteral("other"))));
        QCOMPARE(appWord(), QStringLiteral("brandx"));
    }

    void storedAppWordOutsideThePatternIsRefused()
    {
        QVERIFY(test::runTask(openPreferences()));
        QVERIFY(test::runTask(m_prefs->setPrefString(QStringLiteral("app"), QStringLiteral("../../x"))));
        loadFromPreferences();
        // The stored text goes through the same pattern as the setters. A refused one is ignored
        // and the default is used, so a path never ends up in the app word.
        QCOMPARE(appWord(), QStringLiteral("pirn"));
    }

    void storeChannelTable()
    {
        QCOMPARE(storeChannelOfBundle(QStringLiteral("com.velmorix.macos")), QStringLiteral("macappstore"));
        QCOMPARE(storeChannelOfBundle(QStringLiteral("com.dravonkul.appstore")), QStringLiteral("pirn_appstore"));
        // A bundle outside the table gives an empty channel, not a guess from its similar name.
        QCOMPARE(storeChannelOfBundle(QStringLiteral("com.velmorix.mac")), QString());
        QVERIFY(!isStoreBuild()); // neither "seo" nor "pirn" is a store channel
    }

    void valueToString_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("a b")) << "a b";
        QTest::newRow("null") << QVariant() << "null";
        QTest::newRow("bool") << QVariant(true) << "true";
        QTest::newRow("int") << QVariant(3) << "3";
        // A whole number held as a double is written without a decimal point, so it reads the same
        // as the integer.
        QTest::newRow("whole double") << QVariant(2.0) << "2";
        QTest::newRow("double") << QVariant(0.25) << "0.25";
        // Lists and maps become compact JSON. Text inside them is quoted, while a text on its own,
        // as in the first row, is returned unquoted.
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")}) << "[1,\"x\"]";
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), true}}) << "{\"k\":true}";
    }

    void valueToString()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QCOMPARE(vx::valueToString(value), expected);
    }
};

VX_TEST_MAIN(TestAppStatics)
#include "tst_app_statics.moc"
