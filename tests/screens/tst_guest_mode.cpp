#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/standin_account.h"
#include "support/standin_process.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/home/guest_mode.h"

#include <QFile>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

// Records what the user is shown and answers each dialog as scripted.
class FakeGuestDialogs final : public GuestDialogs
{
public:
    QStringList shown;
    // Serves as counter and as handle: showBusy() returns the new count, and closeBusy() ignores
    // its argument and counts down. A final 0 means as many closes as opens; a second close for
    // one open would leave -1 and fail the comparison.
    int busyOpen = 0;
    // The default accepts the trial, which lets guestSignIn() run through to the sign-in.
    QString trialAnswer = QStringLiteral("guest");
    QString failedAnswer;
    QString lastMessage;
    int showBusy() override
    {
        ++busyOpen;
        return busyOpen;
    }
    void closeBusy(int) override { --busyOpen; }
    QCoro::Task<QString> offerTrial() override
    {
        shown << QStringLiteral("trial");
        co_return trialAnswer;
    }
    QCoro::Task<QString> promptAccount() override
    {
        // The empty text is also what HomeGuestDialogs gives back for a closed prompt.
        shown << QStringLiteral("account");
        co_return QString();
    }
    QCoro::Task<QString> showGuestStatus() override
    {
        shown << QStringLiteral("status");
        co_return QString();
    }
    QCoro::Task<> showGuestModeOff() override
    {
        shown << QStringLiteral("off");
        co_return;
    }
    QCoro::Task<> showGuestSuccess(QString message) override
    {
        shown << QStringLiteral("success");
        lastMessage = message;
        co_return;
    }
    QCoro::Task<QString> showGuestFailed(QString message) override
    {
        shown << QStringLiteral("failed");
        lastMessage = message;
        co_return failedAnswer;
    }
};

class FakeSurroundings final : public GuestSurroundings
{
public:
    QHash<QString, QString> config;
    // The three asynchronous calls share one list, so a comparison checks their order as well as
    // whether they happened.
    QStringList steps;
    QStringList routes;
    QList<QVariantMap> events;
    QCoro::Task<> refreshConfig() override
    {
        steps << QStringLiteral("config");
        co_return;
    }
    // A key that was not inserted gives an empty text, so a test that sets no status runs with
    // guest mode off.
    QString configValue(const QString &key) const override { return config.value(key); }
    QCoro::Task<> refreshNodesAndPickFreeRegion() override
    {
        steps << QStringLiteral("free region");
        co_return;
    }
    QCoro::Task<> connect() override
    {
        steps << QStringLiteral("connect");
        co_return;
    }
    void openRoute(const QString &name) override { routes << name; }
    QStringList adverts;  // the interstitials asked for, by event
    void showInterstitialAd(const QString &event) override { adverts << event; }
    void logEvent(const QString &name, const QVariantMap &parameters) override
    {
        // Other events are dropped, so the size of the list counts guest mode events alone.
        if (name == QLatin1String("guest_mode"))
            events << parameters;
    }
};

} // namespace

// Guest mode against the backend stand-in's guest endpoint.
class TestGuestMode : public QObject
{
    Q_OBJECT

    // The preferences of the test's services.
    std::shared_ptr<PreferenceStore> m_prefs;

private:
    // Members are destroyed in reverse order of declaration, so m_user goes before the endpoints,
    // API client and rigs it is built on. Keep that order when adding one.
    std::unique_ptr<StandinProcess> m_standin;
    std::unique_ptr<TunnelRig> m_rig;
    // Held by value, this rig lives through all tests, unlike the objects start() rebuilds. What a
    // test leaves in its hosts or secure store stays until init() or cleanup() undoes it.
    test::ClientRig m_clientRig{QStringLiteral("0123456789abcdef0123456789abcdef")};
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<ApiAccountEndpoints> m_endpoints;
    std::unique_ptr<UserModel> m_user;
    vx::test::FakePages m_pages;
    vx::test::FakeNotice m_notice;

    bool start(const QStringList &arguments = {})
    {
        m_standin = std::make_unique<StandinProcess>();
        if (!m_standin->start(arguments))
            return false;
        // The address is known only once the process runs, so the hosts cannot be set any earlier.
        m_clientRig.hosts.setChosenHost(m_standin->baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_standin->baseUrl()});
        m_rig = std::make_unique<TunnelRig>(QStringLiteral("full"));
        m_api = std::make_unique<ApiClient>(m_clientRig.device, m_clientRig.tunnel, m_clientRig.countries, m_clientRig.preferences,
                                            m_clientRig.analyticsService(), m_clientRig.sharedHosts, m_clientRig.sharedConfig, m_clientRig.sharedTexts,
                                            m_clientRig.extraCaCertificates, m_clientRig.clock, m_clientRig.timers, m_clientRig.secure,
                                            m_clientRig.sharedTelemetry);
        m_endpoints = std::make_unique<ApiAccountEndpoints>(*m_api);
        m_user = std::make_unique<UserModel>(*m_endpoints, m_clientRig.hosts, *m_prefs, *m_rig->ctl, m_pages,
                                             m_notice, m_clientRig.clock, m_rig->analytics.service, m_clientRig.texts,
                                             m_clientRig.secure, m_rig->telemetry);
        // Waiting for the load gives the tests a settled user model; a load still under way could
        // overlap the setUser() call in offer().
        startDetached(m_user->load());
        QCoro::waitFor(m_user->waitLoaded());
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        // Qt Test calls init() before each data row. A guest flag left by guestSignIn() would turn
        // the "first time" row into a "used" one, so the flag and the stored user are removed.
        m_prefs = vx::test::resetTunnelServices();
        QCoro::waitFor(m_clientRig.secure.removeValue(secure::user));
        QCoro::waitFor(m_prefs->remove(pref::guest));
        // guestModeOffSendsNothing() looks for a path with v3 in it, so a change of version here
        // has to be made there too.
        m_clientRig.hosts.setApiVersion(QStringLiteral("3"));
        m_clientRig.hosts.setApiMode(QStringLiteral("3"));
    }

    void cleanup()
    {
        m_user.reset();
        if (m_rig)
            m_rig->settle();
        m_rig.reset();
        m_standin.reset();
        m_clientRig.hosts.setChosenHost({}, false);
    }

    // Which dialog the offer leads to.
    void offer_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("usedBefore");
        QTest::addColumn<bool>("hasExpiredGuest");
        QTest::addColumn<bool>("fromConnect");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("available, first time") << "true" << "" << false << false << false << "trial";
        // Both "1" and "true" count as switched on. With repeat "on" the trial is offered again
        // although the guest flag is set.
        QTest::newRow("available, used, repeats on") << "1" << "on" << true << false << false << "trial";
        QTest::newRow("off") << "" << "" << false << false << true << "account";
        // In the last three rows the flag is set and repeat is empty, which rules out the trial. A
        // guest record then leads to the status dialog, except from the connect button, where the
        // account prompt comes instead.
        QTest::newRow("used, expired guest") << "true" << "" << true << true << false << "status";
        QTest::newRow("used, expired guest, from connect") << "true" << "" << true << true << true << "account";
        QTest::newRow("used, no record") << "true" << "" << true << false << false << "account";
    }

    void offer()
    {
        QFETCH(QString, status);
        QFETCH(QString, repeat);
        QFETCH(bool, usedBefore);
        QFETCH(bool, hasExpiredGuest);
        QFETCH(bool, fromConnect);
        QFETCH(QString, dialog);
        QVERIFY(start());
        if (usedBefore)
            QCoro::waitFor(m_prefs->set(pref::guest, true));
        if (hasExpiredGuest) {
            User guest;
            guest.token = QStringLiteral("old-guest");
            m_user->setUser(guest);
        }
        FakeGuestDialogs dialogs;
        // An empty answer ends the offer at its first dialog. With the default "guest", the first
        // row would go on to sign in and record "trial" and "success".
        dialogs.trialAnswer = QString();
        FakeSurroundings around;
        around.config.insert(QString::fromLatin1(kGuestModeStatusKey), status);
        around.config.insert(QString::fromLatin1(kGuestModeRepeatStatusKey), repeat);
        GuestMode guest(*m_user, *m_prefs, dialogs, around, m_clientRig.texts);
        QCoro::waitFor(guest.offer(fromConnect));
        QCOMPARE(dialogs.shown, QStringList{dialog});
        // The configuration is refreshed in each row, even with the mode off, and no region is
        // picked without a sign-in.
        QCOMPARE(around.steps, QStringList{QStringLiteral("config")});
        QCOMPARE(dialogs.busyOpen, 0);
    }

    void guestSignIn_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("dialogs");
        // From the connect button the sign-in runs straight on into connecting, without a success
        // dialog; from the app bar it is the other way round.
        QTest::newRow("from the connect button") << true << QStringList{"config", "free region", "connect"} << QStringList{"trial"};
        QTest::newRow("from the app bar") << false << QStringList{"config", "free region"} << QStringList{"trial", "success"};
    }

    void guestSignIn()
    {
        QFETCH(bool, connect);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, dialogs);
        QVERIFY(start());
        FakeGuestDialogs shown;
        FakeSurroundings around;
        around.config.insert(QString::fromLatin1(kGuestModeStatusKey), QStringLiteral("true"));
        GuestMode guest(*m_user, *m_prefs, shown, around, m_clientRig.texts);
        QCoro::waitFor(guest.offer(connect));
        QCOMPARE(shown.shown, dialogs);
        QCOMPARE(around.steps, steps);
        QCOMPARE(m_user->userTypeOf(), QStringLiteral("guest"));
        QVERIFY(!m_user->isAccountValid());
        QCOMPARE(m_prefs->get(pref::guest), std::optional<bool>(true));
        // The whole map is compared, so a successful sign-in logs one event holding nothing but
        // value 1. A refusal logs value 0 and a "type" with the reason.
        const QList<QVariantMap> success{QVariantMap{{"value", 1}}};
        QCOMPARE(around.events, success);
        QCOMPARE(shown.busyOpen, 0);
        QVERIFY(!guest.inProgress());
        // The guest advert comes as the guest mode starts.
        QCOMPARE(around.adverts, QStringList{QStringLiteral("guest")});
        if (!connect)
            QCOMPARE(shown.lastMessage, m_clientRig.texts.translate(QStringLiteral("guest_mode_success_msg")));
    }

    void guestModeOffSendsNothing()
    {
        QVERIFY(start());
        FakeGuestDialogs shown;
        FakeSurroundings around;
        GuestMode guest(*m_user, *m_prefs, shown, around, m_clientRig.texts);
        // Calling start() directly skips the trial dialog, so the mode has to be checked there as
        // well as in offer().
        QCoro::waitFor(guest.start(true));
        QCOMPARE(shown.shown, QStringList{QStringLiteral("off")});
        QCOMPARE(shown.busyOpen, 0);
        // Loading the user may have left requests of its own in the log, so just the guest path is
        // ruled out.
        for (const QJsonObject &entry : m_standin->logEntries())
            QVERIFY(entry.value("path").toString() != QStringLiteral("/api/v3/guest/get"));
    }

    void refusedGuestShowsTheReason()
    {
        QVERIFY(start({QStringLiteral("--fail-route"), QStringLiteral("guest=refuse")}));
        FakeGuestDialogs shown;
        shown.failedAnswer = QStringLiteral("login");
        FakeSurroundings around;
        around.config.insert(QString::fromLatin1(kGuestModeStatusKey), QStringLiteral("true"));
        GuestMode guest(*m_user, *m_prefs, shown, around, m_clientRig.texts);
        QCoro::waitFor(guest.start(false));
        QCOMPARE(shown.shown, QStringList{QStringLiteral("failed")});
        // The wording is left open; it must not be empty, and the logged event below must carry
        // the same text.
        QVERIFY(!shown.lastMessage.isEmpty());
        QCOMPARE(shown.busyOpen, 0);
        QVERIFY(!guest.inProgress());
        QCOMPARE(around.routes, QStringList{QStringLiteral("login")});
        QCOMPARE(around.events.size(), 1);
        QCOMPARE(around.events.first().value("value").toInt(), 0);
        QCOMPARE(around.events.first().value("type").toString(), shown.lastMessage);
        QVERIFY(!m_user->hasUser());
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below
// for the program to link.
VX_TEST_MAIN(TestGuestMode)
#include "tst_guest_mode.moc"
