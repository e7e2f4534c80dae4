/*
 * Drives UserModel through refresh, plan switch, revocation, sign-out and guest sign-in with the
 * account endpoints replaced by a script in memory. A test builds a model with makeModel(), sets
 * the answer, failure or latch in m_backend, awaits a model call, then checks the result, the
 * recorded request texts, the model's state and often the secure store. The model reads its time
 * from g_now, so a test moves the clock by assigning it. Clock, script, notice counter and stores
 * outlive a single test, so init() has to put them back before the next one.
 */
#include "support/model_fakes.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"

#include "api/api_answers.h"
#include "api/api_exception.h"
#include "api/host_state.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "core/service_locator.h"
#include "core/time_text.h"
#include "account/user_model.h"
#include "core/async.h"

using namespace vx;
using vx::test::TunnelRig;

namespace {

// The model's clock callback returns this value, so time stands still unless a test assigns it.
// That makes exact comparisons such as lastRefreshAt() == g_now possible.
QDateTime g_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// An empty reason gives status "ok" and no "reason" key; a given one gives "fail" plus that
// reason, in a record that otherwise still looks paid for. The token id stays "tid-7" whatever the
// token, and the logout test expects that id in its delete request.
User account(const QString &token = QStringLiteral("tok-1001"), const QString &reason = {})
{
    User user;
    user.data = QJsonObject{{"status", reason.isEmpty() ? "ok" : "fail"},
                            {"token", QJsonObject{{"id", "tid-7"}, {"token", token}}}};
    if (!reason.isEmpty())
        user.data.insert("reason", reason);
    user.uid = QStringLiteral("1001");
    user.name = QStringLiteral("demo");
    user.token = token;
    user.type = QStringLiteral("vip");
    // Converting to local time changes the representation, not the instant: from 1 June 12:00 UTC
    // this is still 1 July 12:00 UTC. With the end a month ahead, a refusal for lack of time can
    // come from the reason alone.
    user.endTime = g_now.addDays(30).toLocalTime();
    return user;
}

// The account endpoints as a scripted backend: records each request and
// answers with the next record or error, at once or once the test lets it.
struct ScriptedBackend
{
    // One entry per call, in call order. Comparing the whole list therefore also proves that no
    // further request was sent.
    QStringList requests;
    // Returned whatever the request asked for, so a test that expects a certain token or plan back
    // has to put it here first.
    std::optional<User> answer = account();
    // Takes precedence over the answer and stays in force for later requests until it is set back
    // to null.
    std::exception_ptr failure;
    // When set, answers wait until it opens.
    std::shared_ptr<Latch> hold;
};

// The request text is taken by value because the coroutine may be suspended long after the
// caller's string is gone. The backend is a plain pointer and must outlive the task.
QCoro::Task<User> answerOf(ScriptedBackend *backend, QString request)
{
    // Recorded before the wait, so a test can see a request that is still held back.
    backend->requests << request;
    // The local copy of the pointer keeps the latch alive during the wait, even if the test puts
    // another one in its place. Failure and answer are read after it opens, so they may still be
    // changed while the request hangs.
    if (const std::shared_ptr<Latch> hold = backend->hold)
        co_await hold->wait();
    // Thrown inside the coroutine, the error is kept in the task and surfaces where the task is
    // awaited, not where the endpoint is called.
    if (backend->failure)
        std::rethrow_exception(backend->failure);
    // Copies the answer, so one script serves several requests. The optional must hold a value
    // here.
    co_return *backend->answer;
}

class ScriptedEndpoints final : public AccountEndpoints
{
public:
    explicit ScriptedEndpoints(ScriptedBackend &backend) : m_backend(backend) {}

    // Writes the arguments into one comparable line: the flags appear as 0 or 1, and a missing
    // node as "-", which keeps it apart from an empty name.
    QCoro::Task<User> fetchUser(QString token, bool devices, bool used, std::optional<QString> node) override
    {
        return answerOf(&m_backend, QStringLiteral("get token=%1 devices=%2 used=%3 node=%4")
                                        .arg(token)
                                        .arg(devices)
                                        .arg(used)
                                        .arg(node.value_or(QStringLiteral("-"))));
    }
    QCoro::Task<User> deleteToken(QString token, QString tokenId) override
    {
        return answerOf(&m_backend, QStringLiteral("delete token=%1 tid=%2").arg(token, tokenId));
    }
    QCoro::Task<User> fetchGuestUser() override { return answerOf(&m_backend, QStringLiteral("guest")); }
    QCoro::Task<User> switchPlan(QString token, QString oid) override
    {
        return answerOf(&m_backend, QStringLiteral("switch token=%1 oid=%2").arg(token, oid));
    }

private:
    ScriptedBackend &m_backend;
};

// Wraps the failure as an exception pointer, so a time-out travels through
// ScriptedBackend::failure just as a refusal with a message does.
std::exception_ptr timeoutError(const Translator &texts)
{
    ClientFailure failure;
    failure.kind = ClientFailure::Kind::Timeout;
    return test::clientFailureError(texts, failure);
}

// Leaves the other options at their defaults, so the interval is the one thing that can make the
// refresh differ from a plain one.
RefreshUserOptions withInterval(std::chrono::milliseconds interval)
{
    RefreshUserOptions options;
    options.minimumInterval = interval;
    return options;
}

} // namespace

class TestUserRefresh : public QObject
{
    Q_OBJECT

    // The preferences of the test's services.
    std::shared_ptr<PreferenceStore> m_prefs;

private:
    vx::test::EnglishTexts m_texts;
    // Empty until makeModel() runs. The models are locals of the test functions and are gone
    // before cleanup() destroys the rig whose controller they were given.
    std::unique_ptr<TunnelRig> m_rig;
    // Declared ahead of m_endpoints, which keeps a reference to it. init() assigns new contents to
    // this same object, so the reference stays valid.
    ScriptedBackend m_backend;
    ScriptedEndpoints m_endpoints{m_backend};
    HostState m_hosts;
    vx::test::FakePages m_pages;
    vx::test::FakeNotice m_notice;
    SecureStore m_secure{&createPlatformSecureStorage};

    // Builds the rig first, because the model takes its controller, analytics and telemetry from
    // it. A further call would replace that rig, so a test here calls this once.
    std::unique_ptr<UserModel> makeModel()
    {
        m_rig = std::make_unique<TunnelRig>(QStringLiteral("full"));
        auto model = std::make_unique<UserModel>(m_endpoints, m_hosts, *m_prefs, *m_rig->ctl, m_pages, m_notice,
                                                 [] { return g_now; }, m_rig->analytics.service, m_texts, m_secure,
                                                 m_rig->telemetry);
        // The load runs detached and the next line waits for its end. A user set by the test
        // afterwards cannot be overtaken by the stored record still being read.
        startDetached(model->load());
        QCoro::waitFor(model->waitLoaded());
        return model;
    }

private Q_SLOTS:
    void init()
    {
        m_prefs = vx::test::resetTunnelServices();
        // The sign-up tests store both flags as true. Left in place they could turn the "vip" that
        // other tests expect into "new".
        for (const char *key : {pref::isNewUser.name, pref::userNeverPurchased.name})
            QCoro::waitFor(m_prefs->removePref(QString::fromLatin1(key)));
        QCoro::waitFor(m_secure.removeValue(secure::user));
        g_now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
        // A host is chosen for the model's sake; the scripted endpoints answer without using it.
        m_hosts.setChosenHost(QStringLiteral("https://127.0.0.1:1"), true);
        // Drops the recorded requests, a failure and a latch in one go, and builds a fresh default
        // answer.
        m_backend = ScriptedBackend{};
        m_notice.shown = 0;
    }

    // Qt Test also runs this after a failed test, which may have ended before a rig existed, hence
    // the check. The rig settles before it is destroyed.
    void cleanup()
    {
        if (m_rig)
            m_rig->settle();
        m_rig.reset();
        m_hosts.setChosenHost({}, false);
    }

    // Old and new token differ to show which is used where: the request carries "tok-old", while
    // the result, the model and the secure store end with "tok-new".
    void refreshAppliesSavesAndNotifies()
    {
        auto model = makeModel();
        model->setUser(account(QStringLiteral("tok-old")));
        // Created after setUser(), so the count covers the refresh and not the preparation.
        QSignalSpy changed(model.get(), &UserModel::changed);
        RefreshUserOptions options;
        options.used = true;
        options.node = QStringLiteral("Tokyo 1|vip");
        m_backend.answer = account(QStringLiteral("tok-new"));

        const std::optional<UserResult> result = QCoro::waitFor(model->refreshUser(options));
        QVERIFY(result->ok);
        QVERIFY(!result->error);
        QCOMPARE(m_backend.requests, QStringList{"get token=tok-old devices=0 used=1 node=Tokyo 1|vip"});
        QCOMPARE(result->user->token, QStringLiteral("tok-new"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->user()->token, QStringLiteral("tok-new"));
        QCOMPARE(model->lastRefreshAt(), std::optional<QDateTime>(g_now));
        const QJsonObject stored = QCoro::waitFor(m_secure.readJsonValue(secure::user)).toObject();
        QCOMPARE(stored.value("token").toString(), QStringLiteral("tok-new"));
    }

    // The limit is inclusive: with an interval of 300 s, a refresh 10 s after the last one is
    // skipped, and one at exactly 300 s is sent.
    void refreshKeepsItsMinimumInterval_data()
    {
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("sent");
        QTest::newRow("10 s later") << 10 << false;
        QTest::newRow("exactly 300 s later") << 300 << true;
        QTest::newRow("301 s later") << 301 << true;
    }

    void refreshKeepsItsMinimumInterval()
    {
        QFETCH(int, secondsLater);
        QFETCH(bool, sent);
        auto model = makeModel();
        model->setUser(account());
        // This first refresh sets the start of the interval at g_now. Its request is then cleared,
        // so the counts below belong to the second refresh.
        QVERIFY(QCoro::waitFor(model->refreshUser()).ok);
        m_backend.requests.clear();

        g_now = g_now.addSecs(secondsLater);
        QSignalSpy changed(model.get(), &UserModel::changed);
        const std::optional<UserResult> result = QCoro::waitFor(model->refreshUser(withInterval(std::chrono::seconds(300))));
        // A skipped refresh still reports ok, so a caller that needs fresh data has to look at
        // skipped as well. It sends no request and emits no change.
        QCOMPARE(result->skipped, !sent);
        QVERIFY(result->ok);
        QCOMPARE(m_backend.requests.size(), sent ? 1 : 0);
        QCOMPARE(changed.count(), sent ? 1 : 0);
    }

    // A failed refresh leaves lastRefreshAt() empty. The next one, 5 s later with a 300 s
    // interval, is therefore sent at once, which makes two requests.
    void onlyASuccessfulRefreshStartsTheInterval()
    {
        auto model = makeModel();
        model->setUser(account());
        m_backend.failure = timeoutError(m_texts);
        QVERIFY(!QCoro::waitFor(model->refreshUser()).ok);
        QVERIFY(!model->lastRefreshAt());
        m_backend.failure = nullptr;
        g_now = g_now.addSecs(5);
        QVERIFY(!QCoro::waitFor(model->refreshUser(withInterval(std::chrono::seconds(300)))).skipped);
        QCOMPARE(m_backend.requests.size(), 2);
    }

    // An empty reason makes account() build an ordinary "ok" record, the control case in which the
    // tunnel must stay up.
    void anAnswerWithoutTimeStopsTheTunnel_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("not time") << "not time" << true;
        QTest::newRow("not flow") << "not flow" << true;
        QTest::newRow("ok") << "" << false;
    }

    void anAnswerWithoutTimeStopsTheTunnel()
    {
        QFETCH(QString, reason);
        QFETCH(bool, stopped);
        auto model = makeModel();
        model->setUser(account());
        // The tunnel has to be up before the refresh, otherwise finding it down afterwards would
        // prove nothing.
        QCoro::waitFor(m_rig->ctl->connectTunnel());
        QVERIFY(m_rig->settle());
        QVERIFY(m_rig->ctl->tunneled());
        m_backend.answer = account(QStringLiteral("tok-1001"), reason);
        // A record with status "fail" is still a successful refresh: the user stays signed in and
        // the account valid, while the type falls from "vip" to "free_purchased".
        QVERIFY(QCoro::waitFor(model->refreshUser()).ok);
        QVERIFY(m_rig->settle());
        QCOMPARE(m_rig->ctl->tunneled(), !stopped);
        QVERIFY(model->isAccountValid());
        QCOMPARE(model->userTypeOf(), stopped ? QStringLiteral("free_purchased") : QStringLiteral("vip"));
    }

    void planSwitchAppliesAndSavesTheSwitchedUser()
    {
        auto model = makeModel();
        model->setUser(account(QStringLiteral("tok-old")));
        QSignalSpy changed(model.get(), &UserModel::changed);
        m_backend.answer = account(QStringLiteral("tok-old"));
        // The plan id is what sets this answer apart from the signed-in record, so finding "5002"
        // in the model and in the store shows that the answer was applied. A switch also counts as
        // a refresh and sets lastRefreshAt().
        m_backend.answer->oid = QStringLiteral("5002");

        const UserResult result = QCoro::waitFor(model->switchPlan(QStringLiteral("5002")));
        QVERIFY(result.ok);
        QCOMPARE(m_backend.requests, QStringList{"switch token=tok-old oid=5002"});
        QCOMPARE(model->user()->oid, std::optional<QString>(QStringLiteral("5002")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->lastRefreshAt(), std::optional<QDateTime>(g_now));
        const QJsonObject stored = QCoro::waitFor(m_secure.readJsonValue(secure::user)).toObject();
        QCOMPARE(stored.value("oid").toString(), QStringLiteral("5002"));
    }

    // A refused switch reaches the caller and leaves the signed-in record as it was.
    void planSwitchRefusalKeepsTheRecord()
    {
        auto model = makeModel();
        User before = account(QStringLiteral("tok-1001"));
        before.oid = QStringLiteral("5001");
        model->setUser(before);
        // Stored explicitly, so the last check can tell a record left alone from one that was
        // never written.
        QCoro::waitFor(model->saveUser(before));
        QSignalSpy changed(model.get(), &UserModel::changed);
        m_backend.failure = std::make_exception_ptr(MessageError(QStringLiteral("not found")));

        const UserResult result = QCoro::waitFor(model->switchPlan(QStringLiteral("5002")));
        QVERIFY(!result.ok);
        QVERIFY(!result.signedOut);
        QCOMPARE(result.message, QStringLiteral("not found"));
        QVERIFY(model->isAccountValid());
        QCOMPARE(model->user()->oid, std::optional<QString>(QStringLiteral("5001")));
        QCOMPARE(changed.count(), 0);
        const QJsonObject stored = QCoro::waitFor(m_secure.readJsonValue(secure::user)).toObject();
        QCOMPARE(stored.value("oid").toString(), QStringLiteral("5001"));
    }

    void markAsNewAppliesBeforeTheRecord()
    {
        auto model = makeModel();
        RefreshUserOptions options;
        // Nobody is signed in here, so the token of the request must come from the options.
        options.token = QStringLiteral("tok-signup");
        options.markAsNew = true;
        m_backend.answer = account(QStringLiteral("tok-signup"));
        QVERIFY(QCoro::waitFor(model->refreshUser(options)).ok);
        QCOMPARE(m_backend.requests, QStringList{"get token=tok-signup devices=0 used=0 node=-"});
        QVERIFY(model->isNewUser());
        QVERIFY(model->userNeverPurchased());
        // The answered record has the type "vip", yet the two flags win and the user counts as
        // "new".
        QCOMPARE(model->userTypeOf(), QStringLiteral("new"));
    }

    void signUpFlagsAreStored_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nobody signed in") << "";
        QTest::newRow("a guest") << "guest";
        QTest::newRow("another account") << "account";
    }

    // A sign-up's new-user flags outlive the run, whoever was signed in before it.
    void signUpFlagsAreStored()
    {
        // An empty value leaves the model without a user. The guest is an account record with its
        // name removed, and both earlier users have tokens other than "tok-signup".
        QFETCH(QString, before);
        auto model = makeModel();
        if (before == QLatin1String("guest")) {
            User guest = account(QStringLiteral("tok-guest"));
            guest.name.reset();
            model->setUser(guest);
        } else if (before == QLatin1String("account")) {
            model->setUser(account(QStringLiteral("tok-other")));
        }
        RefreshUserOptions options;
        options.token = QStringLiteral("tok-signup");
        options.markAsNew = true;
        m_backend.answer = account(QStringLiteral("tok-signup"));
        QVERIFY(QCoro::waitFor(model->refreshUser(options)).ok);
        QCOMPARE(model->userTypeOf(), QStringLiteral("new"));
        // What the next run reads.
        QCOMPARE(m_prefs->get(pref::isNewUser), std::optional<bool>(true));
        QCOMPARE(m_prefs->get(pref::userNeverPurchased), std::optional<bool>(true));
    }

    void refreshReleasesOnlyTheBusyItWasGiven_data()
    {
        QTest::addColumn<bool>("endsBusy");
        QTest::addColumn<bool>("fails");
        QTest::newRow("periodic refresh, success") << false << false;
        QTest::newRow("periodic refresh, failure") << false << true;
        QTest::newRow("end of a sign-in, success") << true << false;
        QTest::newRow("end of a sign-in, failure") << true << true;
    }

    void refreshReleasesOnlyTheBusyItWasGiven()
    {
        QFETCH(bool, endsBusy);
        QFETCH(bool, fails);
        auto model = makeModel();
        model->setUser(account());
        QVERIFY(model->tryBeginBusy());
        // Busy does not nest: a second claim is refused while the first is held. The refresh below
        // runs nevertheless, since the operation it may be finishing holds the claim.
        QVERIFY(!model->tryBeginBusy());
        if (fails)
            m_backend.failure = timeoutError(m_texts);
        RefreshUserOptions options;
        // With this set, the refresh must release busy on failure too, or a failed sign-in would
        // block later operations. Without it, the claim belongs to someone else and stays.
        options.endsBusyOperation = endsBusy;
        QCOMPARE(QCoro::waitFor(model->refreshUser(options)).ok, !fails);
        QCOMPARE(model->busy(), !endsBusy);
    }

    // Of these failures, the text "invalid token" alone ends the session. A time-out or another
    // refusal says nothing final about the token, so the user is kept.
    void refreshFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("invalid token") << "invalid token" << true;
        QTest::newRow("time-out") << "timeout" << false;
        QTest::newRow("other refusal") << "system busy" << false;
    }

    void refreshFailures()
    {
        QFETCH(QString, failure);
        QFETCH(bool, signedOut);
        auto model = makeModel();
        model->setUser(account());
        // "timeout" is a keyword of this table that selects the client failure; the other values
        // become the refusal's message as they are.
        m_backend.failure = failure == "timeout" ? timeoutError(m_texts) : std::make_exception_ptr(MessageError(failure));
        const std::optional<UserResult> result = QCoro::waitFor(model->refreshUser());
        QVERIFY(!result->ok);
        QVERIFY(result->error);
        QCOMPARE(result->signedOut, signedOut);
        if (signedOut) {
            // Polled, because the sign-out may finish after the refresh has returned its result.
            QTRY_VERIFY(!model->hasUser());
            QCOMPARE(m_notice.shown, 1);
        } else {
            QVERIFY(model->isAccountValid());
            QCOMPARE(m_notice.shown, 0);
        }
        // A refusal never keeps the caller waiting, and never sends a revocation.
        QCOMPARE(m_backend.requests.filter("delete").size(), 0);
    }

    void anAnswerAfterSignOutIsDropped()
    {
        auto model = makeModel();
        model->setUser(account());
        m_backend.hold = std::make_shared<Latch>();
        // The task starts at once and stops at the latch, so the request is already under way when
        // the logout begins.
        auto refresh = model->refreshUser();
        QVERIFY(QCoro::waitFor(model->logout(true)));
        m_backend.hold->open();
        const std::optional<UserResult> result = QCoro::waitFor(std::move(refresh));
        // The late answer holds a valid record. Applying it would sign the user back in, so the
        // refresh reports skipped, and neither the model nor the store receives it.
        QVERIFY(result->skipped);
        QVERIFY(!model->hasUser());
        QCOMPARE(QCoro::waitFor(m_secure.readValue(secure::user)), std::nullopt);
    }

    void revokeTokenIsOneAtATime()
    {
        auto model = makeModel();
        model->setUser(account());
        m_backend.hold = std::make_shared<Latch>();
        m_backend.answer = account(QStringLiteral("tok-1001"));
        m_backend.answer->tokens = QJsonArray{QJsonObject{{"id", "tid-7"}}};
        auto first = model->revokeToken(QStringLiteral("tid-9"));
        // Busy is already set when the call returns its task, before the answer arrives. That is
        // what turns the second call away with skipped and without a request for "tid-8".
        QVERIFY(model->busy());
        const std::optional<UserResult> second = QCoro::waitFor(model->revokeToken(QStringLiteral("tid-8")));
        QVERIFY(second->skipped);
        m_backend.hold->open();
        const std::optional<UserResult> done = QCoro::waitFor(std::move(first));
        QVERIFY(done->ok);
        QVERIFY(!model->busy());
        QCOMPARE(m_backend.requests, QStringList{"delete token=tok-1001 tid=tid-9"});
        QCOMPARE(done->user->tokens.size(), 1);
        QCOMPARE(model->user()->tokens.size(), 1);
    }

    // A failed revocation must release busy as well. The original error stays in the result, and
    // its message can be read from there.
    void revokeFailureReachesTheCaller()
    {
        auto model = makeModel();
        model->setUser(account());
        m_backend.failure = std::make_exception_ptr(MessageError(QStringLiteral("not found")));
        const UserResult result = QCoro::waitFor(model->revokeToken(QStringLiteral("tid-9")));
        QVERIFY(!result.ok);
        QVERIFY(!model->busy());
        QCOMPARE(userErrorMessage(result.error), QStringLiteral("not found"));
    }

    void logoutRevokesTheOldTokenWithoutSigningBackIn()
    {
        auto model = makeModel();
        model->setUser(account(QStringLiteral("tok-gone")));
        QVERIFY(QCoro::waitFor(model->logout()));
        QVERIFY(!model->hasUser());
        // The logout may return before the revocation is sent, hence the polling. The id "tid-7"
        // comes from the record's data, so it has to be read before the user is dropped.
        QTRY_COMPARE(m_backend.requests, QStringList{"delete token=tok-gone tid=tid-7"});
        QTRY_VERIFY(!model->busy());
        // Checked again once the revocation is over: the script answers it with a complete account
        // record, which must not be taken as a new sign-in.
        QVERIFY(!model->hasUser());
        QCOMPARE(QCoro::waitFor(m_secure.readValue(secure::user)), std::nullopt);
    }

    void guestSignIn()
    {
        auto model = makeModel();
        User guest;
        guest.data = QJsonObject{{"guest", QJsonObject{}}};
        guest.uid = QStringLiteral("g-1");
        guest.token = QStringLiteral("guest-token");
        guest.endTime = g_now.addSecs(3600).toLocalTime();
        m_backend.answer = guest;
        QSignalSpy changed(model.get(), &UserModel::changed);
        const UserResult result = QCoro::waitFor(model->signInAsGuest());
        QVERIFY(result.ok);
        QCOMPARE(result.user->uid, std::optional<QString>("g-1"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model->userTypeOf(), QStringLiteral("guest"));
        // A guest is a user with a token and a stored record, but does not count as a valid
        // account. Code that needs a real account must not rely on hasUser().
        QVERIFY(!model->isAccountValid());
        QCOMPARE(QCoro::waitFor(m_secure.readJsonValue(secure::user)).toObject().value("uid").toString(),
                 QStringLiteral("g-1"));
    }

    void guestFailureReachesTheCallerQuietly()
    {
        auto model = makeModel();
        m_backend.failure = std::make_exception_ptr(MessageError(QStringLiteral("over limit guest")));
        QSignalSpy changed(model.get(), &UserModel::changed);
        const UserResult result = QCoro::waitFor(model->signInAsGuest());
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("over limit guest"));
        // No change is announced when the sign-in fails, since the model had no user before and
        // has none now.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!model->hasUser());
    }
};

VX_TEST_MAIN(TestUserRefresh)
#include "tst_user_refresh.moc"
