/*
 * Drives a UserModel built on a tunnel rig, fake pages, a fake notice and the platform's secure
 * store, with a fixed clock so that remaining times come out exact. init() empties the stored
 * flags and user before each test, and makeModel() then creates the rig, the model on top of it,
 * and waits for the load. Tests feed records in through setUser() or the store and read the
 * effects from the model, its signals, preferences, analytics, telemetry and recorded tunnel
 * calls. The free helpers build records and errors that differ from a valid default in one
 * respect.
 */
#include "support/config_fakes.h"
#include "support/config_map.h"
#include "support/model_fakes.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "api/api_answers.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "config/translation_loader.h"
#include "core/async.h"
#include "core/byte_size.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/telemetry.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "account/user_model.h"
#include "screens/home/home_services.h"
#include "vpn/node_service.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace vx;
using vx::test::TunnelRig;
using namespace vx::test;

namespace {

// The model receives this as its clock, so an end time 86400 seconds later gives exactly 86400000
// ms, whenever the test runs.
const QDateTime fixedNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The defaults describe a signed-in user on a regular plan with a day left, so a test only names
// the field it is about.
struct RecordSpec
{
    QString uid = QStringLiteral("1001");
    QString name = QStringLiteral("demo");
    QString token = QStringLiteral("tok-1001");
    QString status = QStringLiteral("ok");
    QString reason;
    QString type = QStringLiteral("regular");
    // nullopt means the record has no end time, which counts as no time left.
    std::optional<qint64> secondsLeft = 86400;
    // nullopt means unlimited data and 0.0 means none left, so the two must never be swapped for
    // each other.
    std::optional<double> flow = 0.0;
    QStringList roles;
};

// Fills both the raw answer in data and the parsed fields. The token is in both places, while
// status and reason exist only inside data.
User record(const RecordSpec &spec = {})
{
    User user;
    user.data = QJsonObject{{"status", spec.status},
                            {"token", QJsonObject{{"id", "tid-" + spec.uid}, {"token", spec.token}}}};
    if (!spec.reason.isEmpty())
        user.data.insert("reason", spec.reason);
    user.uid = spec.uid;
    user.name = spec.name;
    user.token = spec.token;
    user.type = spec.type;
    // toLocalTime() changes the representation and not the instant, so the time left does not
    // depend on the machine's time zone.
    if (spec.secondsLeft)
        user.endTime = fixedNow.addSecs(*spec.secondsLeft).toLocalTime();
    user.flow = spec.flow;
    user.roles = spec.roles;
    return user;
}

// A record spec with one field changed.
RecordSpec with(const std::function<void(RecordSpec &)> &change)
{
    RecordSpec spec;
    change(spec);
    return spec;
}

MarkFetchedOptions inLanguage(const QString &lang)
{
    MarkFetchedOptions options;
    options.lang = lang;
    return options;
}

// Has a uid, a token and an hour of time, but the raw answer holds its token under "guest" and
// there is no name. It shows that time left and a token alone do not make an account.
User guestRecord()
{
    User user;
    user.data = QJsonObject{{"guest", QJsonObject{{"token", QJsonObject{{"token", "guest-tok"}}}}}};
    user.uid = QStringLiteral("g-77");
    user.token = QStringLiteral("guest-tok");
    user.type = QStringLiteral("free");
    user.endTime = fixedNow.addSecs(3600).toLocalTime();
    return user;
}

// Waits for the removal, so that a model created right afterwards cannot load the previous test's
// user.
void clearStoredUser(SecureValues &secure)
{
    QCoro::waitFor(secure.removeValue(secure::user));
}

// A MessageError is the kind of failure whose text can end a session; the other two builders make
// failures that must not.
std::exception_ptr refusal(const QString &message)
{
    return std::make_exception_ptr(MessageError(message));
}

std::exception_ptr clientFailure(const Translator &texts, ClientFailure::Kind kind)
{
    ClientFailure failure;
    failure.kind = kind;
    failure.text = QStringLiteral("platform text");
    return test::clientFailureError(texts, failure);
}

// The message key is left out when the text is empty, so the error has no message at all instead
// of an empty one.
std::exception_ptr serverError(const Translator &texts, int code, const QString &message)
{
    QVariantMap error{{"code", code}, {"reason", "Server Error"}};
    if (!message.isEmpty())
        error.insert("message", message);
    return std::make_exception_ptr(ApiException(texts, error));
}

} // namespace

// Models are locals of the test functions, so they are destroyed before cleanup() drops the rig
// they were built on. Services that must outlast a single model are members.
class TestUserModel : public QObject
{
    Q_OBJECT

    // The preferences of the test's services.
    std::shared_ptr<PreferenceStore> m_prefs;

private:
    vx::test::EnglishTexts m_texts;
    std::unique_ptr<TunnelRig> m_rig;
    NoAccountEndpoints m_endpoints;
    HostState m_hosts;
    FakePages m_pages;
    FakeNotice m_notice;
    // Held by pointer so that a test can swap in a second store, which has to read the saved
    // values afresh.
    std::unique_ptr<SecureStore> m_secure = std::make_unique<SecureStore>(&createPlatformSecureStorage);

    // Uses the current rig, so makeModel() must have run once before. The load is only started
    // here: a caller that needs the stored user has to wait for waitLoaded().
    std::unique_ptr<UserModel> newModel()
    {
        auto model = std::make_unique<UserModel>(m_endpoints, m_hosts, *m_prefs, *m_rig->ctl, m_pages, m_notice,
                                                 [] { return fixedNow; }, m_rig->analytics.service, m_texts, *m_secure,
                                                 m_rig->telemetry);
        startDetached(model->load());
        return model;
    }

    // A model over a fresh tunnel rig ("full": the native library is in use).
    std::unique_ptr<UserModel> makeModel(const QString &nativeVariant = QStringLiteral("full"))
    {
        // This destroys the previous rig, so a model from an earlier call must already be gone.
        // The restart tests close a block around their first model for this reason.
        m_rig = std::make_unique<TunnelRig>(nativeVariant);
        auto model = newModel();
        // After this wait hasUser() already reflects the store, and a test can tell a restored
        // user from one it set itself.
        QCoro::waitFor(model->waitLoaded());
        return model;
    }

    void forgetFlags()
    {
        for (const char *key : {pref::isNewUser.name, pref::userNeverPurchased.name})
            QCoro::waitFor(m_prefs->removePref(QString::fromLatin1(key)));
    }

private Q_SLOTS:
    void init()
    {
        // Must come first: forgetFlags() works on the store assigned here.
        m_prefs = vx::test::resetTunnelServices();
        forgetFlags();
        clearStoredUser(*m_secure);
        m_pages.onScreen = true;
        m_notice.shown = 0;
        // Removes the hook of the test that holds its popup open, which would otherwise carry over
        // to the next sign-out.
        m_notice.show = nullptr;
        // The second argument marks the host as chosen. Without it logout(false) declines to run,
        // as logoutNeedsAChosenHost() shows.
        m_hosts.setChosenHost(QStringLiteral("https://127.0.0.1:1"), true);
    }

    void cleanup()
    {
        // Pending tunnel work is finished while the rig still exists. The rig is null after tests
        // that build no model, such as byteSizes().
        if (m_rig)
            m_rig->settle();
        m_rig.reset();
        m_hosts.setChosenHost({}, false);
    }

    void byteSizes_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "0 B";
        QTest::newRow("below one") << 0.4 << "0 B";
        QTest::newRow("1023") << 1023.0 << "1023 B";
        QTest::newRow("1024") << 1024.0 << "1 KB";
        // 1536 / 1024 = 1.5 gives 2, and 2560 / 1024 = 2.5 in the next row gives 3. Rounding half
        // to even would pass the first and give 2 for the second, so both rows are needed.
        QTest::newRow("1536 rounds half up") << 1536.0 << "2 KB";
        QTest::newRow("2560 rounds half up, not to even") << 2560.0 << "3 KB";
        QTest::newRow("2.5 MB rounds half up") << 2.5 * 1024 * 1024 << "3 MB";
        // 1048575 / 1024 is just under 1024, so the unit stays KB and rounding then lifts the
        // number to 1024. Rounding first would give "1 MB".
        QTest::newRow("unit before rounding") << 1024.0 * 1024 - 1 << "1024 KB";
        QTest::newRow("1 MB") << 1024.0 * 1024 << "1 MB";
        QTest::newRow("5 GB") << 5.0 * 1024 * 1024 * 1024 << "5 GB";
        QTest::newRow("exact TB") << std::pow(1024.0, 4) << "1 TB";
        QTest::newRow("exact YB") << std::pow(1024.0, 8) << "1 YB";
        // YB is the last unit, so from there on the number grows instead: 2048 rather than a
        // further step.
        QTest::newRow("past YB") << 2048.0 * std::pow(1024.0, 8) << "2048 YB";
        // A negative or infinite size has no sensible text and yields an empty string, unlike
        // zero, which reads "0 B".
        QTest::newRow("negative") << -1.0 << "";
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "";
    }

    void byteSizes()
    {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(formatByteSize(bytes), expected);
    }

    // The rows fix an order of precedence. No record gives "anonymous" and an invalid one "guest";
    // then the new-user flag wins, then a paid plan with time left gives its own type. What
    // remains is "free" or "free_purchased", depending on neverPurchased.
    void userTypes_data()
    {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("neverPurchased");
        QTest::addColumn<bool>("accountValid");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nobody") << false << "" << "" << false << false << false << "anonymous";
        QTest::newRow("nobody, new flag") << false << "" << "" << true << true << false << "anonymous";
        QTest::newRow("uid 0") << true << "uid" << "0" << false << false << false << "guest";
        QTest::newRow("empty uid") << true << "uid" << "" << false << false << false << "guest";
        QTest::newRow("empty name") << true << "name" << "" << false << false << false << "guest";
        QTest::newRow("empty token") << true << "token" << "" << false << false << false << "guest";
        // "banned" makes the account invalid, whereas "not time" and "not flow" below leave it
        // valid and only take away the plan.
        QTest::newRow("other reason") << true << "reason" << "banned" << false << false << false << "guest";
        QTest::newRow("valid, new") << true << "" << "" << true << false << true << "new";
        QTest::newRow("not time") << true << "reason" << "not time" << false << false << true << "free_purchased";
        QTest::newRow("not flow, never purchased") << true << "reason" << "not flow" << false << true << true << "free";
        QTest::newRow("vip, under a second") << true << "secondsLeft" << "0" << false << false << true << "free_purchased";
        QTest::newRow("vip, no end") << true << "secondsLeft" << "none" << false << false << true << "free_purchased";
        QTest::newRow("no plan type") << true << "type" << "" << false << true << true << "free";
        QTest::newRow("free plan") << true << "type" << "free" << false << false << true << "free_purchased";
        QTest::newRow("vip") << true << "type" << "vip" << false << false << true << "vip";
        // A running paid plan outranks the never-purchased flag, which only matters once the type
        // would fall back to a free one.
        QTest::newRow("vip, never purchased") << true << "" << "" << false << true << true << "vip";
    }

    void userTypes()
    {
        QFETCH(bool, hasRecord);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, isNew);
        QFETCH(bool, neverPurchased);
        QFETCH(bool, accountValid);
        QFETCH(QString, expected);

        auto model = makeModel();
        model->setIsNewUser(isNew);
        model->setUserNeverPurchased(neverPurchased);
        if (hasRecord) {
            // The base record is a valid vip, and at most one field is replaced, so the expected
            // type follows from that field and the two flags. For secondsLeft, "none" drops the
            // end time and the other value puts it at fixedNow itself.
            RecordSpec spec;
            spec.type = QStringLiteral("vip");
            if (field == "uid")
                spec.uid = value;
            else if (field == "name")
                spec.name = value;
            else if (field == "token")
                spec.token = value;
            else if (field == "reason") {
                // A reason belongs to a failed answer, so the status changes with it. The rows
                // "not time" and "not flow" thus show a valid account despite the status "fail".
                spec.status = QStringLiteral("fail");
                spec.reason = value;
            } else if (field == "type")
                spec.type = value;
            else if (field == "secondsLeft")
                spec.secondsLeft = value == "none" ? std::nullopt : std::optional<qint64>(0);
            model->setUser(record(spec));
        }
        QCOMPARE(model->isAccountValid(), accountValid);
        QCOMPARE(model->userTypeOf(), expected);
    }

    void aGuestIsNeverSignedIn()
    {
        auto model = makeModel();
        model->setUser(guestRecord());
        QVERIFY(!model->isAccountValid());
        QCOMPARE(model->userTypeOf(), QStringLiteral("guest"));
        // The guest's hour still counts, so remaining time must not be taken as a sign of being
        // signed in.
        QVERIFY(model->remainingTime() > std::chrono::seconds(0));
    }

    void adminFollowsRolesEvenWithoutSession()
    {
        auto model = makeModel();
        QVERIFY(!model->isAdminUser());
        RecordSpec spec;
        // uid "0" makes the account invalid while the roles stay in the record. "admin" is listed
        // second, so the whole list has to be searched and not just its first entry.
        spec.uid = QStringLiteral("0");
        spec.roles = QStringList{"tester", "admin"};
        model->setUser(record(spec));
        QVERIFY(!model->isAccountValid());
        QVERIFY(model->isAdminUser());
    }

    void remainingTimeAndData_data()
    {
        QTest::addColumn<bool>("hasRecord");
        QTest::addColumn<QVariant>("secondsLeft"); // invalid: no end time
        QTest::addColumn<QVariant>("flow");        // invalid: unlimited
        QTest::addColumn<qint64>("expectedMs");
        QTest::addColumn<QString>("expectedData");
        // The home screen's reading: the allowance is gone (the tunnel stops), not merely unwritten.
        QTest::addColumn<bool>("usedUp");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("no user") << false << QVariant(100) << QVariant(5.0) << qint64(0) << "0 B" << true;
        QTest::newRow("a day, unlimited") << true << QVariant(86400) << QVariant() << qint64(86400000) << "∞" << false;
        QTest::newRow("one second, 1 GB") << true << QVariant(1) << QVariant(1073741824.0) << qint64(1000) << "1 GB"
                                          << false;
        // The test turns a 0 into an end time 500 ms ahead. That is less than a full second and
        // counts as no time, while exactly one second above counts as 1000 ms.
        QTest::newRow("half a second") << true << QVariant(0) << QVariant(0.0) << qint64(0) << "0 B" << true;
        // An end in the past and a negative allowance are both held at zero, never shown as
        // negative values.
        QTest::newRow("ended") << true << QVariant(-3600) << QVariant(-5.0) << qint64(0) << "0 B" << true;
        // Time and data are judged apart: without an end time there are 0 ms left, yet the 1536
        // bytes still read "2 KB" and are not used up.
        QTest::newRow("no end") << true << QVariant() << QVariant(1536.0) << qint64(0) << "2 KB" << false;
        // NaN and infinity show "0 B" but do not count as used up, so an unusable count does not
        // stop the tunnel the way a real zero does.
        QTest::newRow("a count that is no number") << true << QVariant(60) << QVariant(nan) << qint64(60000) << "0 B"
                                                   << false;
        QTest::newRow("an endless count") << true << QVariant(60) << QVariant(inf) << qint64(60000) << "0 B" << false;
    }

    void remainingTimeAndData()
    {
        QFETCH(bool, hasRecord);
        QFETCH(QVariant, secondsLeft);
        QFETCH(QVariant, flow);
        QFETCH(qint64, expectedMs);
        QFETCH(QString, expectedData);
        auto model = makeModel();
        if (hasRecord) {
            RecordSpec spec;
            spec.secondsLeft = secondsLeft.isValid() ? std::optional<qint64>(secondsLeft.toLongLong()) : std::nullopt;
            spec.flow = flow.isValid() ? std::optional<double>(flow.toDouble()) : std::nullopt;
            User user = record(spec);
            // The endTime test is needed because an invalid QVariant also converts to 0. Without
            // it the "no end" row would be given an end time half a second ahead.
            if (user.endTime && secondsLeft.toLongLong() == 0)
                user.endTime = fixedNow.addMSecs(500).toLocalTime();
            model->setUser(user);
        }
        QCOMPARE(qint64(model->remainingTime().count()), expectedMs);
        QCOMPARE(model->remainingDataText(), expectedData);
        // QTEST fetches the expected value from the "usedUp" column itself, which is why that
        // column has no QFETCH above.
        QTEST(UserModelHomeAccount(*model).dataUsedUp(), "usedUp");
    }

    void newUserFlagTouchesPreferencesOnlyWhenTheTypeMoves()
    {
        auto model = makeModel();
        // Nobody signed in: the type stays "anonymous", the preference is not written.
        model->setIsNewUser(true);
        // The flag changes in memory at once even though nothing is stored, so isNewUser() and the
        // preference may differ while nobody is signed in.
        QVERIFY(model->isNewUser());
        QTRY_VERIFY(!m_prefs->has(pref::isNewUser));
        QVERIFY(!m_rig->analytics.service.userProperties().contains("user_type"));

        // Cleared again so that the record starts as "regular" and the next call really moves the
        // type to "new".
        model->setIsNewUser(false);
        model->setUser(record());
        QCOMPARE(model->userTypeOf(), QStringLiteral("regular"));
        model->setIsNewUser(true);
        QCOMPARE(model->userTypeOf(), QStringLiteral("new"));
        QCOMPARE(m_rig->analytics.service.userProperties().value("user_type").toString(), QStringLiteral("new"));
        QCOMPARE(m_rig->telemetry.attributes().value("user_type").toString(), QStringLiteral("new"));
        QTRY_COMPARE(m_prefs->get(pref::isNewUser), std::optional<bool>(true));

        model->setIsNewUser(false);
        // Turning the flag off removes the preference instead of storing false, so a missing entry
        // means "not new".
        QTRY_VERIFY(!m_prefs->has(pref::isNewUser));

        // The stored flags are read at first use by the next model.
        model->setUser(record(with([](RecordSpec &s) { s.type = "free"; })));
        QCOMPARE(model->userTypeOf(), QStringLiteral("free_purchased"));
        // This works only on a free plan, where the flag moves the type from "free_purchased" to
        // "free". A running paid plan keeps its type whatever the flag says.
        model->setUserNeverPurchased(true);
        QCOMPARE(model->userTypeOf(), QStringLiteral("free"));
        QTRY_COMPARE(m_prefs->get(pref::userNeverPurchased), std::optional<bool>(true));
        // The second model shares the preferences and the rig but is not waited for, since the
        // flags are read from the preferences when first asked for.
        auto next = newModel();
        QVERIFY(next->userNeverPurchased());
        QVERIFY(!next->isNewUser());
    }

    // A push needs both the native library and a tunnel that is off; either condition failing
    // leaves the new token unsent.
    void setUserPushesTheTokenWhenTheUidChanges_data()
    {
        QTest::addColumn<QString>("nativeVariant");
        QTest::addColumn<bool>("tunnelOn");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("native library, tunnel off") << "full" << false << true;
        QTest::newRow("native library, tunnel on") << "full" << true << false;
        QTest::newRow("no native library") << "" << false << false;
    }

    void setUserPushesTheTokenWhenTheUidChanges()
    {
        QFETCH(QString, nativeVariant);
        QFETCH(bool, tunnelOn);
        QFETCH(bool, pushed);
        auto model = makeModel(nativeVariant);
        m_rig->device.device = TunnelDevice{"Desk", "Brand", "Model-X", "dev-1"};
        if (tunnelOn) {
            QCoro::waitFor(m_rig->ctl->connectTunnel());
            QVERIFY(m_rig->settle());
            QVERIFY(m_rig->ctl->tunneled());
        }
        // Drops what connecting recorded, so only calls caused by setUser() are counted.
        m_rig->rec->clear();

        model->setUser(record());
        // Lets outstanding tunnel work reach the recorder. A count of 0 taken before that would
        // prove nothing.
        QVERIFY(m_rig->settle());
        QCOMPARE(m_rig->rec->methods().count("set_token"), pushed ? 1 : 0);
        if (pushed) {
            QCOMPARE(m_rig->ctl->lastTokenArgs().value("token").toString(), QStringLiteral("tok-1001"));
            // The tunnel's "uid" argument carries the user name "demo" and not the record's uid
            // "1001".
            QCOMPARE(m_rig->ctl->lastTokenArgs().value("uid").toString(), QStringLiteral("demo"));
        }

        // The same uid again: nothing new for the tunnel.
        m_rig->rec->clear();
        // Only a different uid triggers a push: here the token is new, but the uid is still 1001
        // and no call is made.
        model->setUser(record(with([](RecordSpec &s) { s.token = "tok-refreshed"; })));
        QVERIFY(m_rig->settle());
        QVERIFY(!m_rig->rec->methods().contains("set_token"));
    }

    void setUserReportsUserAndTypeChanges()
    {
        auto model = makeModel();
        // The list is marked as fetched in two languages, because a change of user type must make
        // it stale in each of them, not just the current one.
        m_hosts.freshness().markFetched(m_hosts, QString::fromLatin1(kNodeListPath), fixedNow, inLanguage("en"));
        m_hosts.freshness().markFetched(m_hosts, QString::fromLatin1(kNodeListPath), fixedNow, inLanguage("zh_hans"));
        QVERIFY(m_hosts.freshness().wasFetched(QString::fromLatin1(kNodeListPath), QStringLiteral("en")));

        // The type goes from "anonymous" to "regular", which is what drops the freshness marks
        // checked below.
        model->setUser(record());
        QCOMPARE(m_rig->analytics.service.userProperties().value("uid").toString(), QStringLiteral("1001"));
        QCOMPARE(m_rig->analytics.service.userProperties().value("user_type").toString(),
                 QStringLiteral("regular"));
        QCOMPARE(m_rig->telemetry.attributes().value("name").toString(), QStringLiteral("demo"));
        QCOMPARE(m_rig->telemetry.attributes().value("uid").toString(), QStringLiteral("1001"));
        QCOMPARE(m_rig->telemetry.attributes().value("user_type").toString(), QStringLiteral("regular"));
        QVERIFY(!m_hosts.freshness().wasFetched(QString::fromLatin1(kNodeListPath), QStringLiteral("en")));
        QVERIFY(!m_hosts.freshness().wasFetched(QString::fromLatin1(kNodeListPath), QStringLiteral("zh_hans")));
        QCOMPARE(model->user()->token, QStringLiteral("tok-1001"));

        // Same type again: the node list stays fresh.
        m_hosts.freshness().markFetched(m_hosts, QString::fromLatin1(kNodeListPath), fixedNow, inLanguage("en"));
        model->setUser(record(with([](RecordSpec &s) { s.token = "tok-2"; })));
        QVERIFY(m_hosts.freshness().wasFetched(QString::fromLatin1(kNodeListPath), QStringLiteral("en")));

        // Signed out: anonymous, no current user.
        model->setUser(std::nullopt);
        QVERIFY(!model->user());
        QCOMPARE(m_rig->analytics.service.userProperties().value("user_type").toString(),
                 QStringLiteral("anonymous"));
        QVERIFY(!m_hosts.freshness().wasFetched(QString::fromLatin1(kNodeListPath), QStringLiteral("en")));
    }

    // The selection is rechecked only if time came back, a view is on screen and a node list is
    // present. Each later row takes away one of these conditions.
    void planTimeBackRevalidatesTheSelection_data()
    {
        QTest::addColumn<bool>("context");
        QTest::addColumn<bool>("nodes");
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<bool>("revalidated");
        QTest::newRow("time, context, nodes") << true << true << qint64(60) << true;
        QTest::newRow("no node list yet") << true << false << qint64(60) << false;
        QTest::newRow("no view") << false << true << qint64(60) << false;
        QTest::newRow("still no time") << true << true << qint64(0) << false;
    }

    void planTimeBackRevalidatesTheSelection()
    {
        QFETCH(bool, context);
        QFETCH(bool, nodes);
        QFETCH(qint64, secondsLeft);
        QFETCH(bool, revalidated);
        auto model = makeModel();
        m_pages.onScreen = context;
        model->setNodeListPresent(nodes);
        QList<QPair<bool, bool>> calls;
        connect(model.get(), &UserModel::selectionCheckDue, this,
                [&calls](bool retest, bool clearWhenEmpty) { calls.append({retest, clearWhenEmpty}); });
        // Starts from "no time", so that a record with 60 seconds left is a change and not a
        // repetition.
        model->setPlanHasTime(false);
        model->setUser(record(with([secondsLeft](RecordSpec &s) { s.secondsLeft = secondsLeft; })));
        // The flag follows the recheck, not just the clock: with 60 seconds left but no node list
        // or no view it stays false.
        QCOMPARE(model->planHasTime(), revalidated);
        QCOMPARE(calls.size(), revalidated ? 1 : 0);
        if (revalidated)
            QCOMPARE(calls.first(), qMakePair(true, true));
    }

    void userSurvivesARestart()
    {
        {
            // The block ends the first model before its store and rig are replaced below.
            auto model = makeModel();
            QVERIFY(!model->hasUser());
            User user = record(with([](RecordSpec &s) {
                // Unlimited data has to come back as unlimited. If the missing value were restored
                // as 0, the text checked after the restart would be "0 B" instead of "∞".
                s.flow = std::nullopt;
                s.roles = QStringList{"beta"};
            }));
            user.email = QStringLiteral("demo@example.com");
            model->setUser(user);
            // Waits for the write to finish; otherwise the second store could read the file before
            // the user is in it.
            QCoro::waitFor(model->saveUser(user));
        }
        // A new store instance reads the file again, as after a restart.
        m_secure = std::make_unique<SecureStore>(&createPlatformSecureStorage);
        auto restarted = makeModel();
        QVERIFY(restarted->hasUser());
        QVERIFY(restarted->isAccountValid());
        QCOMPARE(restarted->user()->token, QStringLiteral("tok-1001"));
        QCOMPARE(restarted->user()->email, std::optional<QString>("demo@example.com"));
        QCOMPARE(restarted->user()->roles, QStringList{"beta"});
        QCOMPARE(restarted->remainingDataText(), QStringLiteral("∞"));
        QCOMPARE(restarted->userTypeOf(), QStringLiteral("regular"));
        QCOMPARE(restarted->user()->uid, std::optional<QString>("1001"));
    }

    // The first row does not parse at all; the other two are valid JSON but not an object, so
    // parsing successfully is not enough to accept a record.
    void unreadableStoredUserIsIgnored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{user";
        QTest::newRow("a list") << "[1,2]";
        QTest::newRow("a text") << "\"demo\"";
    }

    void unreadableStoredUserIsIgnored()
    {
        QFETCH(QString, stored);
        QVERIFY(QCoro::waitFor(m_secure->writeValue(secure::user, stored)));
        auto model = makeModel();
        // Bad content must still let the load complete, since makeModel() and other callers wait
        // for it.
        QVERIFY(model->isLoaded());
        QVERIFY(!model->hasUser());
        QCOMPARE(model->userTypeOf(), QStringLiteral("anonymous"));
    }

    void logoutNeedsAChosenHost()
    {
        auto model = makeModel();
        model->setUser(record());
        // Same address as in init(), but no longer marked as chosen, which alone makes
        // logout(false) return without effect.
        m_hosts.setChosenHost(QStringLiteral("https://127.0.0.1:1"), false);
        QSignalSpy changed(model.get(), &UserModel::changed);
        QSignalSpy signedOut(model.get(), &UserModel::signedOut);
        const auto ran = QCoro::waitFor(model->logout(false));
        QVERIFY(!ran);
        QCOMPARE(signedOut.count(), 0);
        QVERIFY(model->isAccountValid());
        // A declined sign-out is silent: the record stays and listeners are not told of a change.
        QCOMPARE(changed.count(), 0);
    }

    void logoutSignsOutAndStopsTheTunnel()
    {
        auto model = makeModel();
        const User user = record();
        model->setUser(user);
        // Saved first, so that the empty store at the end proves a removal and not merely that
        // nothing was written.
        QCoro::waitFor(model->saveUser(user));
        QCoro::waitFor(m_rig->ctl->connectTunnel());
        QVERIFY(m_rig->settle());
        QVERIFY(m_rig->ctl->tunneled());
        // The spies are created after the user is set and the tunnel is up, so they count only the
        // signals of the sign-out.
        QSignalSpy signedOut(model.get(), &UserModel::signedOut);
        QSignalSpy changed(model.get(), &UserModel::changed);

        QVERIFY(QCoro::waitFor(model->logout(true)));
        // Done once the tunnel is off.
        QVERIFY(!m_rig->ctl->tunneled());
        // The whole sign-out, with its tunnel stop and store removal, is reported as one change.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model->hasUser());
        QCOMPARE(signedOut.count(), 1);
        QVERIFY(m_rig->rec->methods().contains("off"));
        QCOMPARE(QCoro::waitFor(m_secure->readValue(secure::user)), std::nullopt);
    }

    void anAdministratorsRolesEndWithTheSignOut()
    {
        {
            auto model = makeModel();
            const User admin = record(with([](RecordSpec &s) { s.roles = QStringList{"admin"}; }));
            model->setUser(admin);
            QCoro::waitFor(model->saveUser(admin));
            QVERIFY(model->isAdminUser());
            // A direct logout() works with no view on screen, unlike the sign-out after a refused
            // session, which needs one.
            m_pages.onScreen = false;
            QVERIFY(QCoro::waitFor(model->logout(true)));
            QVERIFY(!model->hasUser());
            QVERIFY(!model->isAdminUser());
        }
        QCOMPARE(QCoro::waitFor(m_secure->readValue(secure::user)), std::nullopt);
        // A second model must find nothing either: roles left in the store would make the next
        // start an administrator again.
        auto restarted = makeModel();
        QVERIFY(!restarted->hasUser());
        QVERIFY(!restarted->isAdminUser());
    }

    // What an older build left at an administrator's sign-out: the roles without a session.
    void aSessionlessAdministratorRecordSignsNobodyIn()
    {
        QJsonObject stored = userToJson(record(with([](RecordSpec &s) { s.roles = QStringList{"admin"}; }))).toJsonObject();
        // Status, reason and the raw token live in "data". What is left still has uid, name and
        // the "admin" role, yet the load has to discard it as a whole.
        stored.remove(QStringLiteral("data"));
        QVERIFY(QCoro::waitFor(m_secure->writeValue(secure::user, QString::fromUtf8(QJsonDocument(stored).toJson()))));
        auto model = makeModel();
        QVERIFY(!model->hasUser());
        QVERIFY(!model->isAdminUser());
        QCOMPARE(model->userTypeOf(), QStringLiteral("anonymous"));
    }

    // A sign-out needs four things together: a refusal, one of two exact texts, a valid account
    // and a view on screen. The match is case-sensitive, and a server error with the very same
    // text does not qualify.
    void errorHandlerSignsOutOnlyForSessionRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("context");
        QTest::addColumn<bool>("signsOut");
        QTest::newRow("invalid token") << "refusal" << "invalid token" << true << true << true;
        QTest::newRow("invalid user") << "refusal" << "invalid user" << true << true << true;
        QTest::newRow("invalid token, signed out") << "refusal" << "invalid token" << false << true << false;
        QTest::newRow("invalid token, no view") << "refusal" << "invalid token" << true << false << false;
        QTest::newRow("other casing") << "refusal" << "Invalid Token" << true << true << false;
        QTest::newRow("other refusal") << "refusal" << "not found" << true << true << false;
        QTest::newRow("time-out") << "timeout" << "" << true << true << false;
        QTest::newRow("network failure") << "network" << "" << true << true << false;
        QTest::newRow("server error") << "server" << "" << true << true << false;
        QTest::newRow("server error saying invalid token") << "server" << "invalid token" << true << true << false;
        QTest::newRow("no message") << "refusal" << "" << true << true << false;
    }

    void errorHandlerSignsOutOnlyForSessionRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, signedIn);
        QFETCH(bool, context);
        QFETCH(bool, signsOut);
        auto model = makeModel();
        m_pages.onScreen = context;
        // uid "0" stands for "signed out" here: the record is still present but the account is not
        // valid, which is why hasUser() is expected to stay true in that row.
        const User user = record(with([signedIn](RecordSpec &s) {
            if (!signedIn)
                s.uid = "0";
        }));
        model->setUser(user);
        QCoro::waitFor(model->saveUser(user));

        std::exception_ptr error;
        if (kind == "refusal")
            error = refusal(message);
        else if (kind == "timeout")
            error = clientFailure(m_texts, ClientFailure::Kind::Timeout);
        else if (kind == "network")
            error = clientFailure(m_texts, ClientFailure::Kind::HttpClient);
        else
            error = serverError(m_texts, message.isEmpty() ? 503 : 401, message);

        QSignalSpy changed(model.get(), &UserModel::changed);
        const UserResult result = model->handleUserError(error);
        QVERIFY(!result.ok);
        QCOMPARE(result.signedOut, signsOut);
        // A refusal without text would leave the user with an empty message, so the translated
        // "unexpected_error" takes its place. Other failures keep the text that userErrorMessage()
        // gives for them.
        const QString expected = message.isEmpty() && kind == "refusal" ? m_texts.translate("unexpected_error") : userErrorMessage(error);
        QCOMPARE(result.message, expected);
        // The error inside the result must give the same text, so a caller may show either one.
        QCOMPARE(userErrorMessage(result.error), expected);
        QVERIFY(!result.message.isEmpty());

        if (signsOut) {
            // handleUserError() returns before the sign-out is finished, so the user's removal is
            // polled for.
            QTRY_VERIFY(!model->hasUser());
            QCOMPARE(m_notice.shown, 1);
            QCOMPARE(QCoro::waitFor(m_secure->readValue(secure::user)), std::nullopt);
            return;
        }
        // A sign-out starts within the handling, with its popup.
        QCOMPARE(m_notice.shown, 0);
        QCOMPARE(model->hasUser(), true);
        // The result is the one report of the failure.
        QCOMPARE(changed.count(), 0);
    }

    void repeatedSessionRefusalsShowOnePopup()
    {
        auto model = makeModel();
        // The popup stays up until the test closes it.
        auto closed = std::make_shared<Latch>();
        // The sign-out stays pending while this wait is open, so the second refusal arrives in the
        // middle of the first one's handling. The lambda shares ownership of the latch because the
        // hook outlives the test function.
        m_notice.show = [closed] { return closed->wait(); };
        model->setUser(record());
        QVERIFY(model->handleUserError(refusal("invalid token")).signedOut);
        // The second refusal comes in by another entry point with the other text. It still reports
        // that the session ends but must not open a second popup.
        QVERIFY(model->endsSession(refusal("invalid user")));
        closed->open();
        QTRY_VERIFY(!model->hasUser());
        QCOMPARE(m_notice.shown, 1);
    }

    void sessionAnswersFollowTheRecord()
    {
        auto model = makeModel();
        // Read through the base class, since that is how code outside the account part sees the
        // user, such as the translation loader below.
        Session &session = *model;
        // With no user the token is an empty string, so callers need no separate check for a
        // missing record.
        QCOMPARE(session.token(), QString());
        QVERIFY(!session.isAccountValid());
        model->setUser(record());
        QCOMPARE(session.token(), QStringLiteral("tok-1001"));
        QCOMPARE(session.userId(), QStringLiteral("1001"));
        QCOMPARE(session.userName(), QStringLiteral("demo"));
        QVERIFY(session.isAccountValid());
    }

    // The text both session rules judge by: the account's (a refusal only) and the start page's.
    void deadSessionIsNamedByMessageOrReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("named");
        QTest::newRow("refusal") << "refusal" << "invalid token" << true;
        QTest::newRow("other refusal") << "refusal" << "not found" << false;
        QTest::newRow("error answer's message") << "message" << "invalid user" << true;
        QTest::newRow("error answer's reason") << "reason" << "invalid token" << true;
        QTest::newRow("server error") << "message" << "Service unavailable" << false;
        // Even a plain std::runtime_error is matched by its text. This check is wider than the one
        // in handleUserError(), which acts on refusals alone.
        QTest::newRow("other failure") << "plain" << "invalid user" << true;
    }
    // Puts the same text in different places: a refusal, an answer's message, an answer's reason
    // with no message key, or an exception's what().
    void deadSessionIsNamedByMessageOrReason()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, named);
        std::exception_ptr error;
        if (kind == "refusal")
            error = refusal(text);
        else if (kind == "message")
            error = std::make_exception_ptr(ApiException(m_texts, {{"code", 401}, {"reason", "Unauthorized"}, {"message", text}}));
        else if (kind == "reason")
            error = std::make_exception_ptr(ApiException(m_texts, {{"code", 401}, {"reason", text}}));
        else
            error = std::make_exception_ptr(std::runtime_error(text.toStdString()));
        QCOMPARE(namesDeadSession(error), named);
        // A null exception pointer is a valid argument and names no dead session.
        QVERIFY(!namesDeadSession(nullptr));
    }

    // A failed translations load reaches the same sign-out through the session.
    void translationErrorsFollowTheSignOutRule()
    {
        auto model = makeModel();
        model->setUser(record());
        LocaleModel locale(QLocale("en_US"), std::make_shared<test::ConfigMap>());
        FakeConfigEndpoints endpoints;
        // The loader receives the model as its session, so a failed load can sign the user out
        // without knowing UserModel.
        TranslationLoader translations(locale, endpoints, m_hosts, *model, [] { return fixedNow; });

        // An "error" answer never signs out, whatever its text.
        endpoints.translationFailure = serverError(m_texts, 401, "invalid token");
        QCoro::waitFor(translations.loadTranslations(QStringLiteral("en")));
        QCOMPARE(endpoints.translationLanguages, QStringList{"en"});
        QVERIFY(model->isAccountValid());
        QCOMPARE(m_notice.shown, 0);

        endpoints.translationFailure = refusal("invalid token");
        QCoro::waitFor(translations.loadTranslations(QStringLiteral("en")));
        // The second request shows that the earlier failure was not remembered as a finished load;
        // without it the refusal would never be reached.
        QCOMPARE(endpoints.translationLanguages.size(), 2);
        QTRY_VERIFY(!model->hasUser());
        QCOMPARE(m_notice.shown, 1);
    }
};

// As the test class is defined in this source file, its generated .moc file has to be included
// after it.
VX_TEST_MAIN(TestUserModel)
#include "tst_user_model.moc"
