#include "support/build_files.h"
#include "support/standin_process.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/account_operations.h"
#include "account/user_model.h"
#include "api/api_client.h"
#include "app/app_main.h"
#include "app/area_pages.h"
#include "ui/app_router.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "core/build_settings.h"
#include "platform/secure_store.h"
#include "screens/account/account_pages.h"
#include "screens/account/code_request_page_state.h"
#include "screens/account/device_list_page_state.h"
#include "screens/account/login_page_state.h"
#include "screens/account/register_page_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace vx;
using vx::test::StandinProcess;

namespace {

constexpr int kStartTimeoutMs = 60000;
const QString kMail = QStringLiteral("e2e.user@example.com");
const QString kPassword = QStringLiteral("e2e-user-pass");

} // namespace

// The whole client offscreen against the backend stand-in: registering with a code, signing out,
// signing in again, and a sign-in refused at the device limit.
class TestAccountFlow : public QObject
{
    Q_OBJECT

private:
    StandinProcess m_standin;
    QTemporaryDir m_dir;
    std::unique_ptr<AppServices> m_services;
    QObject m_owner;

    AppRouter &router() { return m_services->router(); }
    // last() needs a page on the stack, so this is first used once startup has completed.
    QString topRoute() { return router().stack().last().page.name; }

    // The names of the events the client logged so far.
    QStringList analyticsEvents() const
    {
        // The whole file is read again at each call, so QTRY_VERIFY can poll it. A file not there
        // yet gives an empty list, and a line that does not parse adds an empty name, which no
        // check looks for.
        QFile file(m_dir.filePath(QStringLiteral("analytics.jsonl")));
        QStringList names;
        if (!file.open(QIODevice::ReadOnly))
            return names;
        while (!file.atEnd()) {
            const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
            names << line.value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // The top handle is fetched anew each time because closing a dialog changes which one is on
    // top. The loop needs each close() to lower the count, or it would not end.
    void closeDialogs()
    {
        while (m_services->dialogs().count() > 0)
            m_services->dialogs().close(m_services->dialogs().topHandle());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
        QVERIFY2(QFile::exists(vx::test::profileSeedProgram()), "build the profile_seed tool first");
        vx::test::prepareInProcessClient(m_dir.filePath("analytics.jsonl"));
        QVERIFY(m_standin.start());
        vx::test::askOnlyStandin(m_standin.baseUrl());
        QProcess seed;
        seed.start(vx::test::profileSeedProgram(), {"--host", m_standin.baseUrl()});
        QVERIFY(seed.waitForFinished(30000));
        QCOMPARE(seed.exitCode(), 0);

        m_services = startClient();
        // The privacy policy, agreed to.
        QTRY_VERIFY_WITH_TIMEOUT(m_services->dialogs().count() > 0, kStartTimeoutMs);
        QVERIFY(m_services->dialogs().confirm(m_services->dialogs().topHandle()));
        QTRY_VERIFY_WITH_TIMEOUT(router().startupCompleted(), kStartTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), routeName(RouteId::Home), kStartTimeoutMs);
        QVERIFY(!m_services->user().isAccountValid());
    }

    void cleanupTestCase()
    {
        m_services.reset();
    }

    void registerSignOutSignIn()
    {
        AccountPages &pages = m_services->accountPages();
        router().pushNamed(QStringLiteral("code"), QVariantMap{{QStringLiteral("type"), QStringLiteral("register")}});
        QTRY_COMPARE(topRoute(), QStringLiteral("code"));

        auto *code = qobject_cast<CodeRequestPageState *>(makeAreaPage<CodeRequestPageState>(pages, {{QStringLiteral("type"), QStringLiteral("register")}}, &m_owner));
        QVERIFY(code);
        code->start();
        code->setEmail(kMail);
        code->submit();
        QTRY_COMPARE(topRoute(), QStringLiteral("register"));

        // The arguments come from the page the router opened, so the check of email() below shows
        // that the code page passed the address on.
        auto *form = qobject_cast<RegisterPageState *>(makeAreaPage<RegisterPageState>(pages, router().stack().last().page.arguments, &m_owner));
        QVERIFY(form);
        QCOMPARE(form->email(), kMail);
        form->start();
        form->setCode(QStringLiteral("246810"));
        form->setPassword(kPassword);
        form->submit();
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStartTimeoutMs);
        QTRY_VERIFY(!form->busy());
        // Back where the flow started: the code and registration pages are gone.
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("sign_up")));
        // Whatever the sign-up opened is closed here, so the dialog count of 0 at the end speaks
        // for the sign-in alone.
        closeDialogs();

        QVERIFY(test::runTaskFor(m_services->user().logout()).value_or(false));
        QVERIFY(!m_services->user().isAccountValid());
        // Signing out also has to empty the stored password, so the sign-in below types it again.
        QTRY_COMPARE(test::runTaskFor(m_services->secureStore().readValue(secure::password)).value_or(std::nullopt), std::nullopt);

        router().pushNamed(QStringLiteral("login"));
        QTRY_COMPARE(topRoute(), QStringLiteral("login"));
        auto *login = qobject_cast<LoginPageState *>(makeAreaPage<LoginPageState>(pages, {}, &m_owner));
        QVERIFY(login);
        login->start();
        // The remembered name is filled in; the password was not kept outside a keyring.
        QTRY_COMPARE(login->name(), kMail);
        QVERIFY(!login->savedPasswordMode());
        login->setPassword(kPassword);
        login->submit();
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStartTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QCOMPARE(m_services->user().userName(), kMail);
        QCOMPARE(m_services->dialogs().count(), 0);
    }

    // Fills the demo account to its limit through the API: one device held and four signed in here
    // make five. The client's own sign-in would be the sixth, so it is refused and leads to the
    // devices page.
    void deviceLimitOpensTheDevicesPage()
    {
        QVERIFY(test::runTaskFor(m_services->user().logout()).value_or(false));
        // The demo account allows five devices and holds one.
        for (int i = 0; i < 4; ++i)
            QVERIFY(test::runTaskFor(m_services->api().requestSignIn(QStringLiteral("demo@example.com"), QStringLiteral("standin-demo-2026"))).has_value());
        router().pushNamed(QStringLiteral("login"));
        QTRY_COMPARE(topRoute(), QStringLiteral("login"));
        auto *login = qobject_cast<LoginPageState *>(makeAreaPage<LoginPageState>(m_services->accountPages(), {}, &m_owner));
        login->start();
        // Waits for start() to settle on a field before the name is set, because start() fills in
        // a remembered name of its own.
        QTRY_VERIFY(!login->focusTarget().isEmpty());
        login->setName(QStringLiteral("demo@example.com"));
        login->setPassword(QStringLiteral("standin-demo-2026"));
        login->submit();
        QTRY_COMPARE_WITH_TIMEOUT(topRoute(), QStringLiteral("unbind"), kStartTimeoutMs);
        QVERIFY(!login->submitting());
        QCOMPARE(router().stack().last().page.arguments.value(QStringLiteral("tokens")).toList().size(), 5);
        QVERIFY(!m_services->user().isAccountValid());

        // Choosing a device signs this one in in its place; the devices and sign-in pages close.
        auto *devices = qobject_cast<DeviceListPageState *>(
            makeAreaPage<DeviceListPageState>(m_services->accountPages(), router().stack().last().page.arguments, &m_owner));
        QVERIFY(devices);
        devices->start();
        QVERIFY(devices->signInMode());
        QCOMPARE(devices->devices().size(), 5);
        // Gives up the first device in the list and signs this client in, so the account goes from
        // 5 to 4 and back to 5, the number the refresh below must find.
        devices->unbind(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_services->user().isAccountValid(), kStartTimeoutMs);
        QTRY_COMPARE(topRoute(), routeName(RouteId::Home));
        QTRY_COMPARE(m_services->dialogs().count(), 0);
        // The account holds five devices again, this one in place of the chosen one. The devices
        // page signs in and closes without fetching the list: the backend is asked.
        RefreshUserOptions withDevices;
        withDevices.devices = true;
        QVERIFY(test::runTaskFor(m_services->user().refreshUser(withDevices), kStartTimeoutMs).has_value());
        QCOMPARE(m_services->user().currentUser()->tokens.size(), 5);
        // Events may reach the file after the sign-in has finished, so it is polled and not read
        // once.
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("device_unbind")));
        QTRY_VERIFY(analyticsEvents().contains(QStringLiteral("login")));
    }
};

VX_TEST_MAIN(TestAccountFlow)
#include "tst_account_flow.moc"
