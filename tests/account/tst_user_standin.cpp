#include "support/model_fakes.h"
#include "support/standin_process.h"
#include "support/test_main.h"
#include "support/client_rig.h"
#include "support/tunnel_rig.h"

#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "account/user_model.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

// A record holding only a session token, as a sign-in leaves it before the first refresh.
User sessionOf(const QString &token)
{
    // Type and end time stay unset, so what a test later finds there was brought by the refresh.
    // The id "t-1001-1" is the one a logout has to name when it revokes the token.
    User user;
    user.data = QJsonObject{{"status", "ok"}, {"token", QJsonObject{{"id", "t-1001-1"}, {"token", token}}}};
    user.uid = QStringLiteral("1001");
    user.name = QStringLiteral("demo");
    user.token = token;
    return user;
}


} // namespace

// UserModel against the backend stand-in on loopback.
class TestUserStandin : public QObject
{
    Q_OBJECT

    // The preferences of the test's services.
    std::shared_ptr<PreferenceStore> m_prefs;

private:
    std::unique_ptr<StandinProcess> m_standin;
    std::unique_ptr<TunnelRig> m_rig;
    test::ClientRig m_clientRig{QStringLiteral("0123456789abcdef0123456789abcdef")};
    // Declared before m_endpoints, which is built on it, so that the endpoints are destroyed
    // first.
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<ApiAccountEndpoints> m_endpoints;
    vx::test::FakePages m_pages;
    vx::test::FakeNotice m_notice;
    QTemporaryDir m_dir;

    // A seed whose demo account's plan ended long ago.
    QString expiredSeed()
    {
        // Returns an empty path when a file cannot be opened, which the caller has to check before
        // passing it on.
        QFile file(StandinProcess::seedPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QJsonObject seed = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray users = seed.value("users").toArray();
        // Qt's JSON containers hand out copies. The changed account must be put back into the
        // array, and the array into the seed, or the edit would be lost. The demo account has to
        // be the first user of the seed.
        QJsonObject demo = users.at(0).toObject();
        demo.insert("endtime", "2020-01-01 00:00:00");
        users.replace(0, demo);
        seed.insert("users", users);
        const QString path = m_dir.filePath("expired_seed.json");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        // The file is closed when the function returns, so the data is complete on disk before the
        // process is started with this path.
        out.write(QJsonDocument(seed).toJson());
        return path;
    }

    bool startStandin(const QStringList &arguments = {})
    {
        m_standin = std::make_unique<StandinProcess>();
        // On failure the hosts are left untouched, and the caller's QVERIFY ends the test.
        if (!m_standin->start(arguments))
            return false;
        m_clientRig.hosts.setChosenHost(m_standin->baseUrl(), true);
        m_clientRig.hosts.setCandidateHosts({m_standin->baseUrl()});
        return true;
    }

    // Client, endpoints and model are built in this order because each is given the one before.
    // The secure store is not rebuilt, so a second call in the same test behaves like a restart of
    // the program with the saved record.
    std::unique_ptr<UserModel> makeModel()
    {
        m_rig = std::make_unique<TunnelRig>(QStringLiteral("full"));
        m_api = std::make_unique<ApiClient>(m_clientRig.device, m_clientRig.tunnel, m_clientRig.countries, m_clientRig.preferences,
                                            m_clientRig.analyticsService(), m_clientRig.sharedHosts, m_clientRig.sharedConfig, m_clientRig.sharedTexts,
                                            m_clientRig.extraCaCertificates, m_clientRig.clock, m_clientRig.timers, m_clientRig.secure,
                                            m_clientRig.sharedTelemetry);
        m_endpoints = std::make_unique<ApiAccountEndpoints>(*m_api);
        auto model = std::make_unique<UserModel>(*m_endpoints, m_clientRig.hosts, *m_prefs, *m_rig->ctl, m_pages,
                                                 m_notice, m_clientRig.clock, m_rig->analytics.service, m_clientRig.texts,
                                                 m_clientRig.secure, m_rig->telemetry);
        startDetached(model->load());
        QCoro::waitFor(model->waitLoaded());
        return model;
    }

    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : m_standin->logEntries()) {
            if (entry.value("path").toString() == path)
                found << entry;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so a missing program gives one
        // clear message instead of a failure per test.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    // The process is not started here, because the tests need different arguments and one of them
    // stops it again.
    void init()
    {
        m_prefs = vx::test::resetTunnelServices();
        QCoro::waitFor(m_clientRig.secure.removeValue(secure::user));
        m_notice.shown = 0;
        m_clientRig.hosts.setApiVersion(QStringLiteral("3"));
        m_clientRig.hosts.setApiMode(QStringLiteral("3"));
    }

    void cleanup()
    {
        if (m_rig)
            m_rig->settle();
        m_rig.reset();
        m_standin.reset();
        m_clientRig.hosts.setChosenHost({}, false);
    }

    void refreshBringsTheAccount()
    {
        QVERIFY(startStandin());
        auto model = makeModel();
        model->setUser(sessionOf(QStringLiteral("demo-token-1001")));
        RefreshUserOptions options;
        // Asks for the device list as well; the non-empty tokens checked below come from it.
        options.devices = true;
        const UserResult result = QCoro::waitFor(model->refreshUser(options));
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(model->isAccountValid());
        QCOMPARE(model->userTypeOf(), QStringLiteral("regular"));
        QCOMPARE(model->remainingDataText(), QStringLiteral("∞"));
        QVERIFY(!model->user()->tokens.isEmpty());
        const QList<QJsonObject> sent = requestsTo("/api/v3/user/get");
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().value("signature_valid").toBool());

        // Saved: a new model starts signed in.
        auto restarted = makeModel();
        QVERIFY(restarted->isAccountValid());
        QCOMPARE(restarted->user()->token, QStringLiteral("demo-token-1001"));
    }

    void anExpiredPlanStaysSignedInAndStopsTheTunnel()
    {
        const QString seed = expiredSeed();
        QVERIFY(!seed.isEmpty());
        QVERIFY(startStandin({QStringLiteral("--seed"), seed}));
        auto model = makeModel();
        model->setUser(sessionOf(QStringLiteral("demo-token-1001")));
        QCoro::waitFor(m_rig->ctl->connectTunnel());
        QVERIFY(m_rig->settle());
        QVERIFY(m_rig->ctl->tunneled());

        // The refusal comes from the backend here, which derives "not time" from the end date in
        // the seed. The refresh still succeeds and the account stays valid, but the tunnel goes
        // down.
        const UserResult result = QCoro::waitFor(model->refreshUser());
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(model->user()->data.value("reason").toString(), QStringLiteral("not time"));
        QVERIFY(model->isAccountValid());
        QCOMPARE(model->userTypeOf(), QStringLiteral("free_purchased"));
        QVERIFY(m_rig->settle());
        QVERIFY(!m_rig->ctl->tunneled());
    }

    void aDeadTokenSignsOutWithoutRevoking()
    {
        QVERIFY(startStandin());
        auto model = makeModel();
        const User stale = sessionOf(QStringLiteral("revoked-elsewhere"));
        model->setUser(stale);
        // Saved first, so that the empty store at the end shows a removal.
        QCoro::waitFor(model->saveUser(stale));

        const UserResult result = QCoro::waitFor(model->refreshUser());
        QVERIFY(!result.ok);
        QVERIFY(result.signedOut);
        QTRY_VERIFY(!model->hasUser());
        QCOMPARE(m_notice.shown, 1);
        QCOMPARE(QCoro::waitFor(m_clientRig.secure.readValue(secure::user)), std::nullopt);
        QVERIFY(requestsTo("/api/v3/user/token/delete").isEmpty());
    }

    void anUnreachableBackendKeepsTheUser()
    {
        QVERIFY(startStandin());
        const QString url = m_standin->baseUrl();
        // Stopped after the hosts were pointed at it, so the client calls an address where the
        // backend no longer answers. The token is the one that works in the other tests, which
        // leaves the connection as the cause of the failure.
        m_standin->stop();
        auto model = makeModel();
        model->setUser(sessionOf(QStringLiteral("demo-token-1001")));
        const UserResult result = QCoro::waitFor(model->refreshUser());
        QVERIFY(!result.ok);
        QVERIFY(!result.signedOut);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(model->isAccountValid());
        QVERIFY(!url.isEmpty());
    }

    void logoutRevokesTheTokenOnTheBackend()
    {
        QVERIFY(startStandin());
        auto model = makeModel();
        // The sign-in answer names the session's token id; a refresh answer of the stand-in does not.
        model->setUser(sessionOf(QStringLiteral("demo-token-1001")));
        QVERIFY(QCoro::waitFor(model->logout()));
        QVERIFY(!model->hasUser());
        // The model is signed out before the revocation has necessarily reached the backend, so
        // the log is polled. Waiting for busy to end then ensures that the revocation's answer has
        // been handled before the last check for a user.
        QTRY_COMPARE(requestsTo("/api/v3/user/token/delete").size(), 1);
        QTRY_VERIFY(!model->busy());
        const QJsonObject body = requestsTo("/api/v3/user/token/delete").first().value("body").toObject();
        QCOMPARE(body.value("tid").toString(), QStringLiteral("t-1001-1"));
        QVERIFY(!model->hasUser());
    }

    void guestSignInThroughTheBackend()
    {
        QVERIFY(startStandin());
        auto model = makeModel();
        const UserResult result = QCoro::waitFor(model->signInAsGuest());
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(model->userTypeOf(), QStringLiteral("guest"));
        QVERIFY(!model->isAccountValid());
        // The backend chooses the guest's token, so the test asks just that there is one.
        QVERIFY(!model->user()->token.isEmpty());
        QCOMPARE(requestsTo("/api/v3/guest/get").size(), 1);
    }
};

VX_TEST_MAIN(TestUserStandin)
#include "tst_user_standin.moc"
