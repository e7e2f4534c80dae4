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
#include "screens/account/device_list_page_state.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>

using namespace vx;
using vx::test::StandinProcess;
using vx::test::TunnelRig;

namespace {

// The account is built with this id, and a token whose device equals it is the row marked as
// current.
const QString kThisDevice = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kDemoMail = QStringLiteral("demo@example.com");
const QString kDemoPassword = QStringLiteral("standin-demo-2026");

// Builds a token in the form the page takes as its "tokens" argument. The model is made from the
// id, so rows stay distinct, while platform, system version and time are the same for all of them.
QVariantMap token(const QString &id, const QString &device, const QString &name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("device"), device},
            {QStringLiteral("device_name"), name},
            {QStringLiteral("device_model"), QStringLiteral("model-") + id},
            {QStringLiteral("platform"), QStringLiteral("linux")},
            {QStringLiteral("device_os_version"), QStringLiteral("6.1")},
            {QStringLiteral("last_used"), QStringLiteral("2026-03-01 10:00:00")}};
}

} // namespace

// The devices page's state against the backend stand-in, without a window, and its view offscreen.
class TestDeviceListPage : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and restarted in init. A page keeps references into it and into the
    // fakes below, so a page must not outlive the test that made it; the tests hold theirs in
    // local variables.
    vx::test::StandinAccount m_account{kThisDevice};
    vx::test::FakeAccountNavigation m_nav;
    vx::test::FakeAccountNotices m_notices;
    vx::test::FakeAccountFollowUp m_events;

    // The arguments decide the mode: none gives the account mode, tokens with a login callback
    // give the sign-in mode. The page is returned already started, so a fetch it needs is under
    // way before the caller looks at it.
    std::unique_ptr<DeviceListPageState> makePage(const QVariantMap &args = {})
    {
        auto page = std::make_unique<DeviceListPageState>(*m_account.user, m_account.client.device, m_nav, m_notices,
                                                          m_events, m_account.texts, args);
        page->start();
        return page;
    }

    // Waits for the whole sign-in while the event loop runs, so the account is valid when the next
    // line of a test executes.
    void signIn()
    {
        QVERIFY(QCoro::waitFor(m_account.ops->signIn(kDemoMail, kDemoPassword)).ok);
        QVERIFY(m_account.user->isAccountValid());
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

    // The same route can be asked for the account without its devices, so the path alone is not
    // enough: a request counts when its body has "devices" set to true.
    int deviceFetches() const
    {
        int count = 0;
        for (const QJsonObject &entry : requestsTo(QStringLiteral("/api/v3/user/get")))
            count += entry.value("body").toObject().value("devices").toBool() ? 1 : 0;
        return count;
    }

    // Keeps the order of devices(), so an index found in this list can be handed to unbind or used
    // on the rows.
    static QStringList namesOf(const DeviceListPageState &page)
    {
        QStringList names;
        for (const QVariant &row : page.devices())
            names << row.toMap().value("name").toString();
        return names;
    }

private Q_SLOTS:
    // A failure here makes QTest skip all the tests, which gives one clear message instead of a
    // failed start in each of them.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(StandinProcess::programPath()), "build the backend_standin tool first");
    }

    // The sign-in of the test before is cleared ahead of the new start. The fakes are assigned
    // over and not made anew, so their addresses stay the same while their records become empty.
    void init()
    {
        m_account.resetSignIn();
        QVERIFY(m_account.start({}, false));
        m_nav = vx::test::FakeAccountNavigation();
        m_notices = vx::test::FakeAccountNotices();
        m_events = vx::test::FakeAccountFollowUp();
    }

    void cleanup()
    {
        m_account.stop();
    }

    void lastUsedText_data()
    {
        QTest::addColumn<QVariant>("lastUsed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");  // the formatted time handed to the text, "" when none
        // The backend's time text is taken as UTC and shown in local time. The expected text is
        // converted in the same way, so the rows hold in any time zone: two hours ahead of UTC,
        // 10:00 reads 12:00.
        const QDateTime recent(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        const QDateTime old(QDate(1999, 12, 31), QTime(12, 0), Qt::UTC);
        QTest::newRow("absent") << QVariant() << "device_last_used_unavailable" << "";
        QTest::newRow("recent") << QVariant(QStringLiteral("2026-03-01 10:00:00")) << "device_last_used"
                                << recent.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        // A time before 2000 counts as no usable time and selects the "unavailable" text, although
        // it parses well and is still handed over as a parameter.
        QTest::newRow("before 2000") << QVariant(QStringLiteral("1999-12-31 12:00:00")) << "device_last_used_unavailable"
                                     << old.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    }

    void lastUsedText()
    {
        QFETCH(QVariant, lastUsed);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        TrOptions options;
        options.params = {{QStringLiteral("last_used"), shown}};
        // Both sides go through the same translator, so this checks the choice of key and the
        // formatted time, not the wording.
        QCOMPARE(deviceLastUsedText(m_account.texts, lastUsed), m_account.texts.translate(key, options));
    }

    // At the device limit the page shows the given tokens, fetches nothing, and hands the chosen
    // device to the sign-in; a sign-in that does not close the page gives the button back.
    void signInModeHandsOverTheChosenDevice()
    {
        QStringList chosen;
        // Holds the login callback open, so the row can be seen loading and pressed again before
        // the sign-in ends.
        Latch signInDone;
        // The callback captures by reference, so the list and the latch are declared before the
        // page and outlive it. A dash would show that the page passed no id.
        const DeviceLoginCallback login = [&](std::optional<QString> id) -> QCoro::Task<> {
            chosen << id.value_or(QStringLiteral("-"));
            co_await signInDone.wait();
        };
        // A token with nothing but an id exercises the fallbacks: the name becomes the translated
        // "unknown_device", model and system stay empty.
        QVariantMap bare{{QStringLiteral("id"), QStringLiteral("t-3")}};
        auto page = makePage({{QStringLiteral("tokens"), QVariantList{token("t-1", kThisDevice, "here"),
                                                                      token("t-2", "elsewhere", "laptop"), bare}},
                              {QStringLiteral("login"), QVariant::fromValue(login)}});
        QVERIFY(page->signInMode());
        const QVariantList rows = page->devices();
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows.at(0).toMap().value("current").toBool());
        QVERIFY(!rows.at(1).toMap().value("current").toBool());
        // Signing in, this device holds no session: a token of it is a stale one, signed out
        // like any other.
        for (const QVariant &row : rows)
            QVERIFY(row.toMap().value("revocable").toBool());
        QCOMPARE(rows.at(1).toMap().value("system").toString(), QStringLiteral("Linux 6.1"));
        const QVariantMap unknown = rows.at(2).toMap();
        QCOMPARE(unknown.value("name").toString(), m_account.texts.translate(QStringLiteral("unknown_device")));
        QCOMPARE(unknown.value("model").toString(), QString());
        QCOMPARE(unknown.value("system").toString(), QString());

        // The argument is a row index, not a token id: row 1 is the second token, "t-2".
        page->unbind(1);
        QCOMPARE(chosen, QStringList{QStringLiteral("t-2")});
        QVERIFY(page->devices().at(1).toMap().value("loading").toBool());
        page->unbind(1);  // a second press while it runs does nothing
        QCOMPARE(chosen.size(), 1);
        // Both modes send the same event name and differ in its type. The single entry also shows
        // that the second press was not reported.
        const QList<QPair<QString, QVariantMap>> events{
            {QStringLiteral("device_unbind"), {{QStringLiteral("type"), QStringLiteral("max reached")}}}};
        QCOMPARE(m_events.events, events);
        signInDone.open();
        QTRY_VERIFY(!page->devices().at(1).toMap().value("loading").toBool());
        // The page does not drop the row by itself when the callback returns; the tokens it was
        // given stay listed.
        QCOMPARE(page->devices().size(), 3);
        QVERIFY(!page->loading());
        QVERIFY(requestsTo(QStringLiteral("/api/v3/user/get")).isEmpty());
    }

    void accountModeFetchesAndRevokes()
    {
        signIn();
        auto page = makePage();
        QVERIFY(!page->signInMode());
        // The fetch begins inside start(), so the page is already loading before the event loop
        // has run.
        QVERIFY(page->loading());
        QTRY_COMPARE(page->devices().size(), 2);
        QVERIFY(!page->loading());
        QCOMPARE(deviceFetches(), 1);
        // The seeded laptop, and this device's new sign-in, which has no button.
        const QStringList names = namesOf(*page);
        // The order of the two rows is not assumed. The laptop is found by name, and 1 - laptop is
        // the other row: 0 gives 1 and 1 gives 0.
        const int laptop = int(names.indexOf(QStringLiteral("demo laptop")));
        // A missing name gives -1, which would make the other index 2, past the end of the list.
        QVERIFY(laptop >= 0);
        QVERIFY(page->devices().at(1 - laptop).toMap().value("current").toBool());
        QVERIFY(!page->devices().at(1 - laptop).toMap().value("revocable").toBool());
        QVERIFY(page->devices().at(laptop).toMap().value("revocable").toBool());

        page->unbind(laptop);
        QTRY_COMPARE(page->devices().size(), 1);
        QVERIFY(page->devices().first().toMap().value("current").toBool());
        const auto deletes = requestsTo(QStringLiteral("/api/v3/user/token/delete"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.first().value("body").toObject().value("tid").toString(), QStringLiteral("t-1001-1"));
        const QList<QPair<QString, QVariantMap>> events{
            {QStringLiteral("device_unbind"), {{QStringLiteral("type"), QStringLiteral("user action")}}}};
        QCOMPARE(m_events.events, events);
        QVERIFY(m_notices.failures.isEmpty());
        // A revocation changes the account without fetching the list again.
        QCOMPARE(deviceFetches(), 1);
    }

    void refusedRevokeKeepsTheDevice()
    {
        signIn();
        auto page = makePage();
        QTRY_COMPARE(page->devices().size(), 2);
        // The route is made to fail after the list has arrived, so the refusal hits the revocation
        // alone.
        QVERIFY(m_account.standin->failRoute(QStringLiteral("token_delete"), QStringLiteral("500")));
        const int laptop = int(namesOf(*page).indexOf(QStringLiteral("demo laptop")));
        page->unbind(laptop);
        QTRY_COMPARE(m_notices.failures.size(), 1);
        QCOMPARE(m_notices.failures.first().first, QStringLiteral("unbind_error_title"));
        // The notice and the end of the loading state are awaited one after the other, so the test
        // does not depend on both coming in the same step.
        QTRY_VERIFY(!page->devices().at(laptop).toMap().value("loading").toBool());
        QCOMPARE(page->devices().size(), 2);
        QVERIFY(m_account.user->isAccountValid());
    }

    void failedFetchClosesThePage()
    {
        signIn();
        // Set after the sign-in, so that the account is valid and the failing request is the one
        // made by the page.
        QVERIFY(m_account.standin->failRoute(QStringLiteral("user_get"), QStringLiteral("500")));
        auto page = makePage();
        QTRY_COMPARE(m_nav.backs, 1);
        QCOMPARE(m_notices.failures.size(), 1);
        QVERIFY(!m_notices.failures.first().second.isEmpty());
        // A server error on the list is no reason to end the session: the page goes back, the
        // account stays signed in.
        QVERIFY(m_account.user->isAccountValid());
        QVERIFY(!page->loading());
        QVERIFY(page->devices().isEmpty());
    }

    void signingInWhileOpenFetchesOnce()
    {
        // Opened without an account the page has nothing to ask for, so it is idle and empty and
        // not stuck in loading. The later sign-in reaches it through the user model.
        auto page = makePage();
        QVERIFY(!page->loading());
        QVERIFY(page->devices().isEmpty());
        signIn();
        QTRY_COMPARE(page->devices().size(), 2);
        QCOMPARE(deviceFetches(), 1);
        // Later changes of the same account fetch nothing more.
        QCoro::waitFor(m_account.user->refreshUser());
        QCOMPARE(deviceFetches(), 1);
    }

    void viewLoadsWithItsState()
    {
        const DeviceLoginCallback login = [](std::optional<QString>) -> QCoro::Task<> { co_return; };
        // Declared ahead of the engine and the view, so it is destroyed after both; the view's
        // bindings refer to it until then.
        DeviceListPageState state(*m_account.user, m_account.client.device, m_nav, m_notices, m_events, m_account.texts,
                                  {{QStringLiteral("tokens"), QVariantList{token("t-1", kThisDevice, "here"),
                                                                           token("t-2", "elsewhere", "laptop")}},
                                   {QStringLiteral("login"), QVariant::fromValue(login)}});
        vx::test::capturedWarnings().clear();
        const auto previous = qInstallMessageHandler(vx::test::captureWarnings);
        {
            // The inner block ends the view and then the engine while the handler is still
            // installed, so warnings from taking them down are captured too.
            vx::test::ViewRoot root;
            QQmlEngine engine;
            root.prepare(engine);
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velmorix/screens/account/DeviceListPage.qml")));
            // The state is given as an initial property, so it is set before the view's creation
            // completes and bindings do not first run against null.
            std::unique_ptr<QObject> view(component.createWithInitialProperties(
                {{QStringLiteral("pageState"), QVariant::fromValue(&state)}}));
            if (!view)
                vx::test::capturedWarnings() << component.errorString();
            // Gives work the view has queued a chance to run, so its warnings arrive before the
            // check.
            QCoreApplication::processEvents();
            QCOMPARE(view ? view->property("devicesState").value<QObject *>() : nullptr, &state);
        }
        qInstallMessageHandler(previous);
        QVERIFY2(vx::test::capturedWarnings().isEmpty(), qPrintable(vx::test::capturedWarnings().join(QLatin1Char('\n'))));
    }
};

VX_TEST_MAIN(TestDeviceListPage)
#include "tst_device_list_page.moc"
