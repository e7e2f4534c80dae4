// A backend that no longer knows the signed-in device: whichever model's request hears it first,
// the real client offscreen shows the device-logged-out popup once and signs out once.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "api/freshness_cache.h"
#include "api/user.h"
#include "app/app_services.h"
#include "ui/dialog_host.h"
#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/async.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "store/access_model.h"
#include "store/store_model.h"

#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>

#include <optional>

using namespace vx;
using vx::test::SignedInClient;

namespace {

constexpr int kWaitMs = 30000;

// Counts each device-logged-out popup once, however often the dialog list changes.
class PopupWatch
{
public:
    PopupWatch(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts)
    {
        QObject::connect(&dialogs, &DialogHost::dialogsChanged, &m_context, [this] { look(); });
    }

    int shown() const { return int(m_handles.size()); }
    // Closes the open ones with their button.
    void closeAll()
    {
        for (int handle : std::as_const(m_handles))
            if (m_dialogs.isOpen(handle))
                m_dialogs.dismiss(handle);
    }

private:
    void look()
    {
        const QString title = m_texts.translate(QStringLiteral("device_logged_out_title"));
        for (const QVariant &dialog : m_dialogs.dialogs()) {
            const QVariantMap map = dialog.toMap();
            if (map.value(QStringLiteral("options")).toMap().value(QStringLiteral("title")).toString() == title)
                m_handles.insert(map.value(QStringLiteral("handle")).toInt());
        }
    }

    DialogHost &m_dialogs;
    const Translator &m_texts;
    QObject m_context;
    QSet<int> m_handles;
};

// The backend announces newer translations, as any answer may: the next load fetches them.
void announceNewerTranslations(const HostState &hosts)
{
    const qint64 later = systemTime().addSecs(60).toMSecsSinceEpoch();
    hosts.freshness().applyServerStamps(QJsonObject{{QStringLiteral("translation"), QString::number(later)}});
}

QCoro::Task<> askThroughModel(AppServices *services, QString route)
{
    const QString token = services->user().token();
    if (route == QLatin1String("user_get")) {
        co_await services->user().refreshUser();
    } else if (route == QLatin1String("plans")) {
        co_await services->store().loadPlans(QStringLiteral("buy"), token);
    } else if (route == QLatin1String("accesses")) {
        co_await services->access().refreshAccesses(token);
    } else if (route == QLatin1String("translations")) {
        announceNewerTranslations(services->hosts());
        co_await services->translations().loadTranslations();
    } else if (route == QLatin1String("configurations")) {
        // As after a switch of backend: nothing counts as fetched, and the configuration applied
        // while a page is on screen reloads the translations.
        services->hosts().freshness().clear();
        co_await services->config().refreshConfig();
    }
}

QCoro::Task<> askAndMark(AppServices *services, QString route, std::shared_ptr<bool> done)
{
    co_await askThroughModel(services, std::move(route));
    *done = true;
}

} // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;
    std::optional<User> m_signedIn;

    AppServices &services() { return m_client.services(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString error = m_client.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_signedIn = services().user().user();
    }

    // Signed in again, as the start-up left it.
    void init()
    {
        QTRY_COMPARE_WITH_TIMEOUT(services().dialogs().count(), 0, kWaitMs);
        if (!services().user().isAccountValid()) {
            services().user().setUser(m_signedIn);
            services().user().notifyListeners();
        }
        QVERIFY(services().user().isAccountValid());
    }

    void invalidTokenSignsOutOnce_data()
    {
        // The stand-in's route that refuses the token, and the route of the request that hears it.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("asked");
        QTest::newRow("configuration reload") << "translations" << "configurations";
        QTest::newRow("user") << "user_get" << "user_get";
        QTest::newRow("store") << "plans" << "plans";
        QTest::newRow("access") << "accesses" << "accesses";
        QTest::newRow("translations") << "translations" << "translations";
    }

    void invalidTokenSignsOutOnce()
    {
        QFETCH(QString, failing);
        QFETCH(QString, asked);
        PopupWatch popups(services().dialogs(), services().locale());
        QSignalSpy signedOut(&services().user(), &UserModel::signedOut);
        QVERIFY(m_client.standin().failRoute(failing, QStringLiteral("invalid-token")));

        auto done = std::make_shared<bool>(false);
        startDetached(askAndMark(&services(), asked, done));
        QTRY_COMPARE_WITH_TIMEOUT(popups.shown(), 1, kWaitMs);
        popups.closeAll();
        QTRY_VERIFY_WITH_TIMEOUT(*done, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(signedOut.count(), 1, kWaitMs);
        QVERIFY(!services().user().isAccountValid());

        // The same refusal heard again once signed out ends nothing more.
        *done = false;
        startDetached(askAndMark(&services(), asked, done));
        QTRY_VERIFY_WITH_TIMEOUT(*done, kWaitMs);
        QCOMPARE(popups.shown(), 1);
        QCOMPARE(signedOut.count(), 1);
    }

    void cleanup()
    {
        for (const char *route : {"translations", "user_get", "plans", "accesses"})
            QVERIFY(m_client.standin().failRoute(QString::fromLatin1(route), QStringLiteral("none")));
        // A request the stand-in did not expect fails the test that caused it.
        m_client.standin().verifyNothingUnexpected();
    }
};

VX_TEST_MAIN(TestSessionEnd)
#include "tst_session_end.moc"
