#include "support/account_fakes.h"
#include "support/client_rig.h"
#include "support/model_fakes.h"
#include "support/standin_account.h"
#include "support/standin_process.h"
#include "support/test_main.h"
#include "support/tunnel_rig.h"
#include "support/view_root.h"
#include "support/warning_capture.h"

#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/host_state.h"
#include "ui/route_pages.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/account/account_page_ports.h"
#include "screens/account/code_request_page_state.h"
#include "screens/account/register_page_state.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

// Hands out launch parameters from memory. The coroutine has nothing to wait for, so it is
// finished when the call returns.
class FakeLaunch final : public RegistrationLaunch
{
public:
    QMap<QString, QString> params;
    int reads = 0;
    QCoro::Task<QMap<QString, QString>> loadLaunchParameters() override
    {
        ++reads;
        co_return params;
    }
};

} // namespace

// The code request and registration pages' states against the backend stand-in, without a window.
class TestRegisterPages : public QObject
{
    Q_OBJECT

private:
    vx::test::StandinAccount m_account;
    vx::test::FakeAccountNavigation m_nav;
    vx::test::FakeAccountNotices m_notices;
    FakeLaunch m_launch;
    vx::test::FakeAccountFollowUp m_followUp;
    vx::test::ConfigMap m_config;

    bool start(const QStringList &arguments = {})
    {
        return m_account.start(arguments);
    }

    QList<QJsonObject> requestsTo(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : m_account.standin->logEntries()) {
            if (entry.value("path").toString() == path)
                found << entry;
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so a missing tool gives one
        // clear message in place of a failure per test.
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    void init()
    {
        m_account.resetSignIn();
        m_config.values.clear();
        // Whole new objects are assigned, which also drops callbacks such as configArrives and any
        // hold a failed test left behind. The objects keep their addresses.
        m_nav = vx::test::FakeAccountNavigation();
        m_notices = vx::test::FakeAccountNotices();
        m_launch = FakeLaunch();
        m_followUp = vx::test::FakeAccountFollowUp();
    }

    void cleanup()
    {
        m_account.stop();
    }

    // The code page offers the contact types the configuration switches on, for new accounts only.
    void contactTypes_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("register") << "register" << QStringList{"email", "phone", "username"};
        // Both optional types are switched on in this row as well, so the single "email" shows
        // that a password reset disregards the switches.
        QTest::newRow("password reset") << "pass_set" << QStringList{"email"};
    }

    void contactTypes()
    {
        QFETCH(QString, purpose);
        QFETCH(QStringList, types);
        QVERIFY(start());
        // The switches are stored as text. One is given as "true" and the other as "1", and both
        // have to count as on.
        m_config.values.insert(QString::fromLatin1(kPhoneRegisterStatusKey), QStringLiteral("true"));
        m_config.values.insert(QString::fromLatin1(kUsernameRegisterStatusKey), QStringLiteral("1"));
        CodeRequestPageState page(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {{QStringLiteral("type"), purpose}});
        page.start();
        QCOMPARE(page.contactTypes(), types);
        // Suggestions may come after start() has returned, so they are polled for. The password
        // reset row has no user name type and skips this.
        if (types.contains(QStringLiteral("username")))
            QTRY_VERIFY(!page.suggestions().isEmpty());
    }

    void openingFollowsTheConfiguration_data()
    {
        QTest::addColumn<QVariantMap>("args");
        QTest::addColumn<QString>("method");       // "default_register_method"
        QTest::addColumn<QString>("phoneLater");   // "phone_register_status" after the reload
        QTest::addColumn<QString>("startsWith");
        QTest::addColumn<QString>("endsWith");
        QTest::newRow("configured phone") << QVariantMap{} << "phone" << "true" << "phone" << "phone";
        // The route's argument wins over the configured method: "phone" is configured and allowed,
        // yet isPhone=false opens the page on e-mail.
        QTest::newRow("route asks e-mail") << QVariantMap{{"isPhone", false}} << "phone" << "true" << "email" << "email";
        // With no configured method the route alone picks the phone. The reload then writes
        // "false", so the page must leave a type that is no longer offered and fall back to
        // e-mail.
        QTest::newRow("phone switched off") << QVariantMap{{"isPhone", true}} << "" << "false" << "phone" << "email";
    }

    // The page opens as the configuration says and follows the one its opening reload brings.
    void openingFollowsTheConfiguration()
    {
        QFETCH(QVariantMap, args);
        QFETCH(QString, method);
        QFETCH(QString, phoneLater);
        QFETCH(QString, startsWith);
        QFETCH(QString, endsWith);
        QVERIFY(start());
        m_config.values.insert(QString::fromLatin1(kPhoneRegisterStatusKey), QStringLiteral("true"));
        if (!method.isEmpty())
            m_config.values.insert(QStringLiteral("default_register_method"), method);
        CodeRequestPageState page(*m_account.ops, m_nav, m_notices, m_followUp, m_config, args);
        // Checked before start(): the constructor already settles the contact type from the
        // arguments and the configuration present at that moment.
        QCOMPARE(page.contactType(), startsWith);
        // Has to be set before start(), which triggers the refresh, and after the construction
        // above, which must still see the phone switched on.
        m_followUp.configArrives = [this, phoneLater] {
            m_config.values.insert(QString::fromLatin1(kPhoneRegisterStatusKey), phoneLater);
        };
        page.start();
        QCOMPARE(m_followUp.configRefreshes, 1);
        // No waiting here: the fake delivers the new configuration within start(), and the page
        // has to have followed it by the time the call returns.
        QCOMPARE(page.contactType(), endsWith);
        // The offered types must follow the reload as well as the selected one: phone is listed
        // for "true" and gone for "false".
        QCOMPARE(page.contactTypes().contains(QStringLiteral("phone")), phoneLater == QLatin1String("true"));
    }

    void mainButtonFollowsTheContactType_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("labelKey");
        // The two rows cross between a type that needs a code and one that does not, once in each
        // direction, so the label has to change both ways.
        QTest::newRow("e-mail to user name") << "email" << "username" << "next_step";
        QTest::newRow("user name to phone") << "username" << "phone" << "code_send";
    }

    // A user name needs no code: its button reads "Next" as soon as it is picked, in the view too.
    void mainButtonFollowsTheContactType()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, labelKey);
        QVERIFY(start());
        m_config.values.insert(QString::fromLatin1(kPhoneRegisterStatusKey), QStringLiteral("true"));
        m_config.values.insert(QString::fromLatin1(kUsernameRegisterStatusKey), QStringLiteral("1"));
        CodeRequestPageState code(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {});
        // Set before the view exists, so the view starts with the old label and the later change
        // is the one the spy sees.
        code.setContactType(from);
        QCOMPARE(code.contactType(), from);

        vx::test::capturedWarnings().clear();
        // The message handler is process-wide. No QVERIFY or QCOMPARE may run until the previous
        // one is back, because a failing check returns at once and would leave the capture
        // installed. That is why the block below only copies values into locals.
        const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
        QString shownBefore, shownAfter, expected;
        int notifications = 0;
        {
            // The block destroys page, component, engine and root, in that order, while the
            // capture is still on, so warnings given during teardown count too.
            vx::test::ViewRoot root;
            QQmlEngine engine;
            root.prepare(engine);
            QQmlComponent view(&engine, QUrl(QStringLiteral("qrc:/Velmorix/screens/account/CodeRequestPage.qml")));
            // The state is passed as an initial property so that the view's bindings have it from
            // the start. If creation fails, the component's error text joins the captured warnings
            // and the check after the block reports it.
            std::unique_ptr<QObject> page(view.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue(&code)}}));
            if (!page)
                vx::test::capturedWarnings() << view.errorString();
            QCoreApplication::processEvents();
            QObject *button = page ? page->findChild<QObject *>(QStringLiteral("codeRequestButton")) : nullptr;
            const QMetaObject *meta = code.metaObject();
            // The spy looks the signal up through the property's metadata, so it watches the very
            // signal a QML binding to submitLabelKey listens to, whatever its name is.
            QSignalSpy notified(&code, meta->property(meta->indexOfProperty("submitLabelKey")).notifySignal());
            shownBefore = button ? button->property("label").toString() : QString();
            code.setContactType(to);
            QCoreApplication::processEvents();
            notifications = int(notified.count());
            shownAfter = button ? button->property("label").toString() : QString();
            // Translated while root still lives, and kept as a plain string for the checks after
            // the block.
            expected = root.texts().translate(labelKey);
        }
        qInstallMessageHandler(previous);
        QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
        QCOMPARE(code.submitLabelKey(), labelKey);
        QVERIFY(notifications > 0);
        // Proves the label really changed and was not right from the beginning. A button that was
        // not found gives empty strings: this check then passes, and the next one fails.
        QVERIFY(shownBefore != expected);
        QCOMPARE(shownAfter, expected);
    }

    void countryCheck_data()
    {
        QTest::addColumn<qint64>("ageMs");  // -1: never checked
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("due");
        // In milliseconds: 3,600,000. The row of two days is 48 times that, 172,800,000.
        constexpr qint64 hour = 60 * 60 * 1000;
        QTest::newRow("never checked") << qint64(-1) << true << true;
        // The last check is recent, but without a known country its age does not matter and a
        // detection is due.
        QTest::newRow("no country known") << hour << false << true;
        QTest::newRow("an hour ago") << hour << true << false;
        QTest::newRow("two days ago") << 48 * hour << true << true;
    }

    // A registration detects the country again when the last detection is over a day old.
    void countryCheck()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, known);
        QFETCH(bool, due);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The -1 of the first row becomes an empty optional. The other ages are one hour and 48
        // hours, far from the one-day border, so the time the test itself takes cannot change an
        // outcome.
        const std::optional<qint64> last = ageMs < 0 ? std::nullopt : std::optional<qint64>(now - ageMs);
        QCOMPARE(countryCheckDue(last, known, now), due);
        QVERIFY(start());
        m_followUp.lastCheck = last;
        m_followUp.known = known;
        // No "type" is given, so this page is a registration. It is the page's own use of the rule
        // that is checked now, after the bare function above.
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config, {{QStringLiteral("name"), QStringLiteral("a@example.com")}});
        form.start();
        QCOMPARE(m_followUp.countryDetections, due ? 1 : 0);
        // Shares the counter with the page before it. A password reset must add no detection, so
        // the number stays at what the registration left.
        RegisterPageState reset(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config, {{QStringLiteral("type"), QStringLiteral("pass_set")}});
        reset.start();
        QCOMPARE(m_followUp.countryDetections, due ? 1 : 0);
    }

    void codeThenRegisterSignsIn()
    {
        QVERIFY(start());
        // Two separate launch values: "u" ends up in the referral field, "channel" in the body of
        // the sign-up request.
        m_launch.params = {{QStringLiteral("u"), QStringLiteral("INV-1")}, {QStringLiteral("channel"), QStringLiteral("leaflet")}};
        CodeRequestPageState code(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {{QStringLiteral("prev"), QStringLiteral("login")}});
        code.start();
        // The blanks around the address must be gone in the "name" argument handed to the next
        // page.
        code.setEmail(QStringLiteral(" new.user@example.com "));
        QCOMPARE(code.submitLabelKey(), QStringLiteral("code_send"));
        code.submit();
        QTRY_COMPARE(m_nav.opened.size(), 1);
        QCOMPARE(code.submitLabelKey(), QStringLiteral("next_step"));
        QVERIFY(!code.busy());
        QCOMPARE(m_nav.opened.first().first, QStringLiteral("register"));
        const QVariantMap args = m_nav.opened.first().second;
        QCOMPARE(args.value("name").toString(), QStringLiteral("new.user@example.com"));
        // Unchanged input: the code was sent, the page goes straight on.
        code.submit();
        QCOMPARE(m_nav.opened.size(), 2);
        // Two presses, one request: the second press opened the register page from what was
        // already known.
        QCOMPARE(requestsTo(QStringLiteral("/api/v3/send_verification/signup")).size(), 1);

        // Takes the arguments recorded from the code page, as the real navigation would pass them
        // on, so the two pages are tested as one chain.
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config, args);
        form.start();
        QTRY_COMPARE(form.referral(), QStringLiteral("INV-1"));
        // Emptied only after the launch value has arrived, since it would otherwise be filled in
        // afterwards. The channel from the same launch parameters must still be sent.
        form.setReferral({});
        // The letter is dropped on input: "24a6810" is kept as "246810".
        form.setCode(QStringLiteral("24a6810"));
        QCOMPARE(form.code(), QStringLiteral("246810"));
        form.setPassword(QStringLiteral("new-user-pass"));
        // Must come before submit(). It stops the follow-up half way, which makes the state
        // between sign-in and completion observable at a steady point.
        m_followUp.hold();
        form.submit();
        // A second press while the first is running must be ignored; the count of sign-up requests
        // at the end proves it.
        form.submit();
        // The page stays busy until the new account's configuration and accesses are loaded.
        QTRY_COMPARE(m_followUp.refreshedTokens.size(), 1);
        QVERIFY(m_account.user->isAccountValid());
        // The refresh has to use the token of the account just created, so it can start only once
        // the user model holds that account.
        QCOMPARE(m_followUp.refreshedTokens.first(), m_account.user->currentUser()->token);
        QVERIFY(form.busy());
        QVERIFY(m_notices.successes.isEmpty());
        m_followUp.release();
        QTRY_COMPARE(m_nav.closedThrough, QStringList{QStringLiteral("login")});
        QVERIFY(!form.busy());
        // A new account clears the node selection. newPasswordSignsIn() expects the opposite for
        // an existing one.
        QCOMPARE(m_followUp.selectionClears, 1);
        QCOMPARE(m_followUp.nodeRefreshes, 1);
        const QList<QPair<QString, QVariantMap>> events{
            {QStringLiteral("sign_up"), {{QStringLiteral("method"), QStringLiteral("email")}}}};
        // The whole list is compared, so an additional "login" event for the automatic sign-in
        // would fail here as well.
        QCOMPARE(m_followUp.events, events);
        QCOMPARE(m_notices.successes.first().first, QStringLiteral("register_success_title"));
        // The sign-up's advert follows its welcome.
        QTRY_COMPARE(m_followUp.adverts, QStringList{QStringLiteral("signup")});
        const auto signups = requestsTo(QStringLiteral("/api/v3/user/signup"));
        QCOMPARE(signups.size(), 1);
        QCOMPARE(signups.first().value("body").toObject().value("signupChannel").toString(), QStringLiteral("leaflet"));
        // Read through QVariant, which turns the number 1 and a JSON true alike into 1.
        QCOMPARE(signups.first().value("body").toObject().value("newsletter").toVariant().toInt(), 1);
    }

    void refusedCodeShowsItsReason()
    {
        QVERIFY(start());
        CodeRequestPageState code(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {});
        code.start();
        code.setEmail(QStringLiteral("demo@example.com"));
        code.submit();
        QTRY_COMPARE(m_notices.failures.size(), 1);
        QCOMPARE(m_notices.failures.first().first, QStringLiteral("code_send_failed"));
        QCOMPARE(m_notices.failures.first().second, m_account.texts.translate(QStringLiteral("email_exist")));
        QVERIFY(m_nav.opened.isEmpty());
        QVERIFY(!code.busy());
        // Nothing was sent: the next press asks again.
        QCOMPARE(code.submitLabelKey(), QStringLiteral("code_send"));
        // The input is unchanged, as in codeThenRegisterSignsIn(), but there the code had been
        // sent. After a refusal the same press has to make a new request, seen here as a second
        // failure.
        code.submit();
        QTRY_COMPARE(m_notices.failures.size(), 2);
    }

    void signInLink_data()
    {
        QTest::addColumn<QString>("prev");
        QTest::addColumn<int>("backs");
        QTest::newRow("from the sign-in page, back") << "login" << 1;
        QTest::newRow("elsewhere, a sign-in page") << "home" << 0;
    }

    void signInLink()
    {
        QFETCH(QString, prev);
        QFETCH(int, backs);
        QVERIFY(start());
        CodeRequestPageState code(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {{QStringLiteral("prev"), prev}});
        code.openLogin();
        QCOMPARE(m_nav.backs, backs);
        // One press gives one move: with "login" it is 1 back and 1 - 1 = 0 pages opened, with
        // "home" 0 back and 1 opened.
        QCOMPARE(m_nav.opened.size(), 1 - backs);
        if (backs == 0) {
            QCOMPARE(m_nav.opened.first().first, QStringLiteral("login"));
            QCOMPARE(m_nav.opened.first().second.value("prev").toString(), QStringLiteral("code"));
        }
    }

    void newPasswordSignsIn()
    {
        QVERIFY(start());
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config,
                               {{QStringLiteral("type"), QStringLiteral("pass_set")},
                                {QStringLiteral("name"), QStringLiteral(" demo@example.com ")},
                                {QStringLiteral("registerType"), QStringLiteral("email")},
                                {QStringLiteral("prev"), QStringLiteral("login")}});
        form.start();
        form.setCode(QStringLiteral("246810"));
        form.setPassword(QStringLiteral("standin-demo-2026"));
        form.submit();
        QTRY_COMPARE(m_nav.closedThrough, QStringList{QStringLiteral("login")});
        QVERIFY(m_account.user->isAccountValid());
        QVERIFY(!form.busy());
        QCOMPARE(m_notices.successes.first().first, QStringLiteral("pass_set_succuss_title"));
        // No advert follows a new password.
        QVERIFY(m_followUp.adverts.isEmpty());
        // A new password signs in: the event names the kind of the account's own name (the
        // stand-in's "demo" is a user name), and the node selection stays.
        const QList<QPair<QString, QVariantMap>> events{
            {QStringLiteral("login"), {{QStringLiteral("method"), QStringLiteral("unknown - new pass")}}}};
        QCOMPARE(m_followUp.events, events);
        QCOMPARE(m_followUp.refreshedTokens, QStringList{m_account.user->currentUser()->token});
        QCOMPARE(m_followUp.selectionClears, 0);
        QCOMPARE(m_followUp.nodeRefreshes, 1);
    }

    // Every reason of a refused step reaches the failure popup, and the page is idle again.
    void refusals_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("key");
        // Each row has one thing wrong: a taken address with the accepted code, a free address
        // with another code, and a reset for an address without an account. The title follows the
        // purpose, the text follows the reason.
        QTest::newRow("existing address") << "register" << "demo@example.com" << "246810" << "register_failed" << "email_exist";
        QTest::newRow("wrong code") << "register" << "other@example.com" << "111111" << "register_failed" << "verification_code_invalid";
        QTest::newRow("reset, unknown account") << "pass_set" << "nobody@example.com" << "246810" << "pass_set_failed" << "account_not_found";
    }

    void refusals()
    {
        QFETCH(QString, purpose);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, key);
        QVERIFY(start());
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config,
                               {{QStringLiteral("type"), purpose}, {QStringLiteral("name"), name}, {QStringLiteral("registerType"), QStringLiteral("email")}});
        form.start();
        form.setCode(code);
        form.setPassword(QStringLiteral("some-pass-1"));
        form.submit();
        // The popup is the signal to wait for. The checks after it do not wait, so page and user
        // model must already be idle when the failure is shown.
        QTRY_COMPARE(m_notices.failures.size(), 1);
        QCOMPARE(m_notices.failures.first().first, title);
        QCOMPARE(m_notices.failures.first().second, m_account.texts.translate(key));
        QVERIFY(!form.busy());
        QVERIFY(!m_account.user->busy());
        QVERIFY(m_nav.closedThrough.isEmpty());
        QVERIFY(m_followUp.events.isEmpty());
        QVERIFY(m_followUp.refreshedTokens.isEmpty());
    }

    void createdAccountLeadsToSignIn()
    {
        // Sign-up still works and only the sign-in after it answers 500. The account then exists,
        // so the page must not report a failed registration, which would invite a second attempt.
        QVERIFY(start({QStringLiteral("--fail-route"), QStringLiteral("signin=500")}));
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config,
                               {{QStringLiteral("name"), QStringLiteral("made@example.com")}, {QStringLiteral("prev"), QStringLiteral("home")}});
        form.start();
        form.setCode(QStringLiteral("246810"));
        form.setPassword(QStringLiteral("made-pass-1"));
        form.submit();
        QTRY_COMPARE(m_nav.opened.size(), 1);
        QVERIFY(m_notices.failures.isEmpty());
        QCOMPARE(m_notices.messages.first().second, m_account.texts.translate(QString::fromLatin1(kAccountCreatedSignInKey)));
        QCOMPARE(m_nav.opened.first().first, QStringLiteral("login"));
        QCOMPARE(m_nav.opened.first().second.value("name").toString(), QStringLiteral("made@example.com"));
        // The name goes along to fill in the sign-in page; the password must not travel in route
        // arguments.
        QVERIFY(!m_nav.opened.first().second.contains(QStringLiteral("password")));
        QVERIFY(!form.busy());
    }

    void resendCountsDownAndResetsOnFailure()
    {
        QVERIFY(start());
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config,
                               {{QStringLiteral("name"), QStringLiteral("demo@example.com")}, {QStringLiteral("registerType"), QStringLiteral("email")}});
        form.start();
        QCOMPARE(form.countdown(), 0);
        form.resend();
        // The countdown starts with the press and not with the answer. Nothing runs the event loop
        // in between, so it is still at its full 60.
        QCOMPARE(form.countdown(), 60);
        // The address is taken: the failure shows and the link is available again.
        QTRY_COMPARE(m_notices.failures.size(), 1);
        QCOMPARE(m_notices.failures.first().second, m_account.texts.translate(QStringLiteral("email_exist")));
        // Read as soon as the failure has shown. A countdown left running would still be near 60,
        // so the 0 can only come from a reset.
        QCOMPARE(form.countdown(), 0);
    }

    // The captcha shows as loading for the first second and while a new one is asked for.
    void captchaLoads()
    {
        QVERIFY(start());
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config,
                               {{QStringLiteral("registerType"), QStringLiteral("username")},
                                {QStringLiteral("username"), QStringLiteral("quiet-heron-17")}});
        form.start();
        QVERIFY(form.captchaLoading());
        QTRY_VERIFY(!form.captchaLoading());
        // The opening wait ends without an image; in this test it is resend() that brings one.
        QCOMPARE(form.captchaImage(), QString());
        form.resend();
        QVERIFY(form.captchaLoading());
        // A captcha can be asked for again after 2 seconds, against the 60 for a code sent by
        // mail.
        QCOMPARE(form.countdown(), 2);
        QTRY_VERIFY(!form.captchaLoading());
        QVERIFY(m_notices.failures.isEmpty());
        QVERIFY(form.captchaImage().startsWith(QStringLiteral("data:image/png;base64,")));
    }

    void viewsLoadWithTheirStates()
    {
        QVERIFY(start());
        // Both states are declared outside the block below and so outlive the views bound to them.
        // Neither is started, so the views have to load from a state as it was constructed.
        CodeRequestPageState code(*m_account.ops, m_nav, m_notices, m_followUp, m_config, {});
        RegisterPageState form(*m_account.ops, m_nav, m_notices, m_followUp, m_launch, m_account.texts, m_config, {{QStringLiteral("registerType"), QStringLiteral("username")}});
        vx::test::capturedWarnings().clear();
        const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
        {
            vx::test::ViewRoot root;
            QQmlEngine engine;
            root.prepare(engine);
            QQmlComponent codeView(&engine, QUrl(QStringLiteral("qrc:/Velmorix/screens/account/CodeRequestPage.qml")));
            std::unique_ptr<QObject> a(codeView.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue(&code)}}));
            if (!a)
                vx::test::capturedWarnings() << codeView.errorString();
            QQmlComponent formView(&engine, QUrl(QStringLiteral("qrc:/Velmorix/screens/account/RegisterPage.qml")));
            std::unique_ptr<QObject> b(formView.createWithInitialProperties({{QStringLiteral("pageState"), QVariant::fromValue(&form)}}));
            if (!b)
                vx::test::capturedWarnings() << formView.errorString();
            // Lets work queued while loading run with the capture still installed, so late
            // warnings are caught too.
            QCoreApplication::processEvents();
        }
        qInstallMessageHandler(previous);
        QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
    }
};

// The class with Q_OBJECT is defined in this source file, so the .moc include after this line is
// needed to bring in its meta-object code.
VX_TEST_MAIN(TestRegisterPages)
#include "tst_register_pages.moc"
