/*
 * Drives LocalNotifications against a fake service, a NotificationScheduler and the platform's
 * preference store, then checks what is pending, shown, remembered or opened. A planning test
 * first connects the service, stores a launch time and sets the configured list, because planning
 * depends on all three. What was planned is remembered as JSON in the preferences, so a second
 * planning run within a test meets the state left by the first. Time stands still until a test
 * assigns m_now, and notifications reach the service when the test asks the scheduler for the due
 * ones.
 */
#include "support/config_map.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "desktop/local_notifications.h"
#include "desktop/push_messages.h"
#include "screens/startup/startup_completion.h"
#include "screens/startup/startup_page_state.h"
#include "core/remote_config.h"
#include "platform/desktop_notifications.h"
#include "platform/event_log.h"
#include "platform/notification_scheduler.h"
#include "platform/preference_store.h"

#include <QJsonDocument>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// Stands in for the desktop on both sides: it records what the client shows and lets a test play
// the user's tap. Its coroutines finish without suspending, so no test waits for a real service.
class FakeService : public NotificationService
{
public:
    bool answer = true;
    int initCalls = 0;
    // Unset means the service cannot tell, which is a third case beside on and off;
    // permission_data covers all three.
    std::optional<bool> enabled;
    QList<NotificationContent> shown;

    QCoro::Task<bool> initialize() override
    {
        // Counted before the answer is given, so a refused attempt counts as well.
        ++initCalls;
        co_return answer;
    }
    QCoro::Task<> show(NotificationContent content) override
    {
        shown << content;
        co_return;
    }
    // Withdrawals leave no trace here; tests look for them in the scheduler's pending list.
    void close(qint32) override {}
    QCoro::Task<std::optional<bool>> notificationsEnabled() override { co_return enabled; }
    bool openNotificationSettings() override { return false; }
    // Emits the base class's signal directly, so a directly connected receiver has finished when
    // this returns and the test can compare at once.
    void tap(qint32 id, const QString &payload) { Q_EMIT tapped(id, payload); }
};

class FakeAudience : public NotificationAudience
{
public:
    QString type = QStringLiteral("free");
    QCoro::Task<std::optional<QString>> userType() override { co_return type; }
};

// Puts the three ways of opening something into one list with a prefix for the kind, so a single
// comparison catches both a wrong target and a wrong route to it.
class RecordingTarget : public NotificationTapTarget
{
public:
    QStringList opened;
    void openLocation(const QString &location) override { opened << QStringLiteral("location ") + location; }
    void runAction(const QString &word) override { opened << QStringLiteral("action ") + word; }
    void openExternalLink(const QUrl &link) override { opened << QStringLiteral("link ") + link.toString(); }
};

class RecordingEvents : public EventLog
{
public:
    QList<QPair<QString, QVariantMap>> events;
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    int count(const char *name) const
    {
        return int(std::count_if(events.begin(), events.end(), [name](const auto &e) { return e.first == QLatin1String(name); }));
    }
};

class RecordingRefresh : public ConfigRefreshStarter
{
public:
    int started = 0;
    void startConfigRefresh() override { ++started; }
};

// The text has to end in Z: without it Qt reads the time in the machine's own zone, and the
// expected values would shift from one machine to the next.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

// The configured notifications as the client plans, remembers and opens them, on a fake desktop
// service and a clock of the test's own.
class TestLocalNotifications : public QObject
{
    Q_OBJECT

private:
    // The scheduler and LocalNotifications both read this through the clock lambda in init(), so
    // one assignment moves time for both.
    QDateTime m_now;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<NotificationScheduler> m_scheduler;
    FakeAudience m_audience;
    RecordingTarget m_target;
    RecordingEvents m_events;
    test::ConfigMap m_config;
    std::unique_ptr<LocalNotifications> m_notifications;

    void setPref(const char *key, const QString &value)
    {
        QVERIFY(test::runTask(m_prefs->setPrefString(QString::fromLatin1(key), value)));
    }

    // Reads the preference itself rather than asking LocalNotifications, so it checks what was
    // really saved. Keys are ids as text; false marks an immediate entry and true a delayed one.
    // Text that is missing or not JSON gives an empty object, which the tests take as nothing
    // remembered.
    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(
                   m_prefs->value(pref::storedNotifications).toUtf8())
            .object();
    }

    // Replaces the whole list. Nothing is planned until schedule() runs.
    void configure(const QString &list)
    {
        m_config.values.insert(QString::fromLatin1(kConfigNotificationList), list);
    }

    // Passing true connects without the stored consent, which init() has just removed. Planning
    // needs this step, since permission is refused while the service is not connected.
    void initialise()
    {
        QVERIFY(test::runTask(m_notifications->initNotificationsOnce(true)));
        QVERIFY(m_notifications->isInitialised());
    }

    void schedule() { QVERIFY(test::runTask(m_notifications->scheduleConfiguredNotifications())); }

    // Keeps the scheduler's own order, so comparisons with this list check the sequence as well as
    // the times.
    QList<QDateTime> pendingTimes() const
    {
        QList<QDateTime> times;
        for (const auto &p : m_scheduler->pending())
            times << p.at;
        return times;
    }

private Q_SLOTS:
    // Runs before each test function and again for each data row, so rows cannot influence one
    // another.
    void init()
    {
        m_now = utc("2026-05-15T12:00:00Z");
        m_prefs = std::make_unique<PreferenceStore>(openPlatformPreferences());
        // Loading finishes through the event loop, which this macro keeps running; the removals
        // below need the loaded store.
        QTRY_VERIFY(m_prefs->isLoaded());
        // The preferences outlive the process, so marks from an earlier run would otherwise
        // suppress immediate entries here.
        for (const char *key : {pref::storedNotifications.name, pref::appLaunchTime.name, pref::privacyPolicyAgreed.name})
            QVERIFY(test::runTask(m_prefs->removePref(QString::fromLatin1(key))));
        m_config.values.clear();
        m_service = std::make_unique<FakeService>();
        auto clock = [this] { return m_now; };
        m_scheduler = std::make_unique<NotificationScheduler>(*m_service, clock);
        m_target.opened.clear();
        m_events.events.clear();
        // The zone is fixed because delays in days follow local wall-clock time; the machine's own
        // zone must not change the results.
        m_notifications = std::make_unique<LocalNotifications>(*m_prefs, *m_service, *m_scheduler, m_audience,
                                                               m_target, m_events, m_config, clock,
                                                               QTimeZone("Europe/Berlin"));
    }

    // Goes in the reverse order of construction: the scheduler was given the service, and
    // LocalNotifications was given all the others.
    void cleanup()
    {
        m_notifications.reset();
        m_scheduler.reset();
        m_service.reset();
        m_prefs.reset();
    }

    void initialisesOnlyAfterConsent()
    {
        QVERIFY(test::runTask(m_notifications->initNotificationsOnce()));
        QCOMPARE(m_service->initCalls, 0);
        // The fake would report nothing here, which counts as permission once connected; the
        // refusal comes from the missing connection alone.
        QVERIFY(!test::runTaskFor(m_notifications->hasNotificationPermission()).value());

        m_service->answer = false;
        // The task itself completes even when the service refuses; only isInitialised() tells the
        // outcome.
        QVERIFY(test::runTask(m_notifications->initNotificationsOnce(true)));
        QVERIFY(!m_notifications->isInitialised());

        // A later call tries again; once connected it stays so.
        QVERIFY(test::runTask(m_prefs->set(pref::privacyPolicyAgreed, true)));
        m_service->answer = true;
        QVERIFY(test::runTask(m_notifications->initNotificationsOnce()));
        QVERIFY(m_notifications->isInitialised());
        QVERIFY(test::runTask(m_notifications->initNotificationsOnce()));
        // One refused and one accepted attempt make two. The call without consent and the call
        // after success did not reach the service.
        QCOMPARE(m_service->initCalls, 2);
    }

    void permission_data()
    {
        QTest::addColumn<std::optional<bool>>("enabled");
        QTest::addColumn<bool>("expected");
        QTest::newRow("service reports nothing") << std::optional<bool>() << true;
        QTest::newRow("enabled") << std::optional<bool>(true) << true;
        QTest::newRow("turned off") << std::optional<bool>(false) << false;
    }

    void permission()
    {
        QFETCH(std::optional<bool>, enabled);
        QFETCH(bool, expected);
        initialise();
        // Set after connecting, so the permission is shown to be asked for afresh and not fixed at
        // initialisation.
        m_service->enabled = enabled;
        QCOMPARE(test::runTaskFor(m_notifications->hasNotificationPermission()).value(), expected);

        // Without permission nothing is planned or remembered.
        configure(QStringLiteral(R"([{"id":1,"title":"a"}])"));
        schedule();
        QCOMPARE(m_scheduler->pending().size(), expected ? 1 : 0);
        QCOMPARE(stored().isEmpty(), !expected);
    }

    void launchTime_data()
    {
        QTest::addColumn<QString>("launchText");
        QTest::addColumn<QDateTime>("firstAt");
        // Three seconds before m_now, so launch plus 35 seconds is 12:00:32 and still ahead.
        const QDateTime launch = utc("2026-05-15T11:59:57Z");
        QTest::newRow("stored form") << "2026-05-15T11:59:57.000Z" << launch.addSecs(35);
        QTest::newRow("milliseconds") << QString::number(launch.toMSecsSinceEpoch()) << launch.addSecs(35);
        // With the launch taken as 12:00:00, the first time is 35 seconds later.
        QTest::newRow("unreadable: now") << "yesterday" << utc("2026-05-15T12:00:35Z");
        // Launch plus 35 seconds is long past here, so the first entry comes five seconds after
        // now instead.
        QTest::newRow("long ago") << "2026-05-14T08:00:00.000Z" << utc("2026-05-15T12:00:05Z");
    }

    void launchTime()
    {
        QFETCH(QString, launchText);
        QFETCH(QDateTime, firstAt);
        initialise();
        setPref(pref::appLaunchTime.name, launchText);
        configure(QStringLiteral(R"([{"id":1,"title":"a"},{"id":2,"title":"b"}])"));
        schedule();
        QCOMPARE(pendingTimes(), (QList<QDateTime>{firstAt, firstAt.addSecs(5)}));
    }

    void immediateOnesShowOnce()
    {
        initialise();
        setPref(pref::appLaunchTime.name, QStringLiteral("2026-05-15T11:59:57.000Z"));
        configure(QStringLiteral(R"([{"id":1,"title":"a","payload":"A","url":"store"},{"id":2,"title":"b"}])"));
        schedule();
        // The show event is logged when an immediate entry is planned; the desktop service has
        // shown nothing yet.
        QCOMPARE(m_events.count(kEventNotificationShow), 2);
        QCOMPARE(m_events.events.first().second,
                 (QVariantMap{{QStringLiteral("id"), qint64(1)}, {QStringLiteral("title"), QStringLiteral("a")}}));
        QCOMPARE(stored(), QJsonDocument::fromJson(R"({"1":false,"2":false})").object());

        // Shown at their times through the desktop service.
        m_now = utc("2026-05-15T12:00:33Z");
        QVERIFY(test::runTask(m_scheduler->showDue()));
        QCOMPARE(m_service->shown.size(), 1);
        QCOMPARE(m_service->shown[0].title, QStringLiteral("a"));
        QCOMPARE(m_service->shown[0].body, QStringLiteral("A"));
        QCOMPARE(m_service->shown[0].tapPayload, QStringLiteral("store"));

        // Both ids are already marked false, so neither is planned or logged again. The second is
        // still waiting and must survive this run, although the new plan no longer contains it.
        schedule();
        QCOMPARE(m_events.count(kEventNotificationShow), 2);
        m_now = utc("2026-05-15T12:01:00Z");
        QVERIFY(test::runTask(m_scheduler->showDue()));
        QCOMPARE(m_service->shown.size(), 2);
        QVERIFY(m_scheduler->pending().isEmpty());
    }

    void delayedOnesFollowTheConfiguration()
    {
        initialise();
        // Two hours before m_now, so a delay of one hour has run out while one of three hours has
        // not. The entry without a unit counts in days.
        setPref(pref::appLaunchTime.name, QStringLiteral("2026-05-15T10:00:00.000Z"));
        configure(QStringLiteral(
            R"([{"id":3,"delay_time":"3","delay_unit":"HOURS"},{"id":4,"delay_time":"1","delay_unit":"h"},{"id":5,"delay_time":"2"}])"));
        schedule();
        // Three hours and two days after the launch; the one an hour after it has passed and is
        // not planned, but stays remembered.
        QCOMPARE(pendingTimes(), (QList<QDateTime>{utc("2026-05-15T13:00:00Z"), utc("2026-05-17T10:00:00Z")}));
        QCOMPARE(stored(), QJsonDocument::fromJson(R"({"3":true,"4":true,"5":true})").object());
        // Unlike immediate entries, delayed ones log no show event when they are planned.
        QCOMPARE(m_events.count(kEventNotificationShow), 0);

        // A delayed entry that left the configuration is withdrawn and does not return.
        configure(QStringLiteral(R"([{"id":5,"delay_time":"2"}])"));
        schedule();
        QCOMPARE(pendingTimes(), QList<QDateTime>{utc("2026-05-17T10:00:00Z")});
        configure(QStringLiteral("[]"));
        schedule();
        QVERIFY(m_scheduler->pending().isEmpty());
    }

    void pushMessageStopsItsImmediateEntry()
    {
        initialise();
        RecordingRefresh refresh;
        PushMessageHandler handler(*m_notifications, refresh);

        // A message with data but no notification part neither starts a refresh nor marks its id.
        QVERIFY(test::runTask(handler.handleBackgroundMessage({{QStringLiteral("data"), QVariantMap{{QStringLiteral("id"), 5}}}})));
        QCOMPARE(refresh.started, 0);
        QVERIFY(stored().isEmpty());

        const QVariantMap message{{QStringLiteral("notification"), QVariantMap{{QStringLiteral("title"), QStringLiteral("t")}}},
                                  {QStringLiteral("data"), QVariantMap{{QStringLiteral("id"), QStringLiteral("5")}}}};
        QVERIFY(test::runTask(handler.handleBackgroundMessage(message)));
        QCOMPARE(refresh.started, 1);
        // The text id "5" becomes the same key a configured entry with the number 5 uses. The
        // value false makes the entry count as already shown, so the user does not get it twice.
        QCOMPARE(stored(), QJsonDocument::fromJson(R"({"5":false})").object());

        configure(QStringLiteral(R"([{"id":5,"title":"a"},{"id":6,"title":"b"}])"));
        schedule();
        QCOMPARE(m_scheduler->pending().size(), 1);
        QCOMPARE(m_scheduler->pending()[0].content.id, 6);
    }

    void readTap_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("opened"); // "" when nothing may be opened

        QTest::newRow("empty") << "" << "";
        QTest::newRow("https link") << "https://127.0.0.1/offer?x=1" << "link https://127.0.0.1/offer?x=1";
        // QUrl lowercases the scheme, hence the different spelling in the expected link.
        QTest::newRow("http link") << "HTTP://127.0.0.1/a" << "link http://127.0.0.1/a";
        QTest::newRow("mail") << "mailto:help@127.0.0.1" << "link mailto:help@127.0.0.1";
        QTest::newRow("a route") << "store" << "location /store";
        QTest::newRow("a route behind #") << "#faq" << "location /faq";
        QTest::newRow("a route with a query") << "/store?type=vip" << "location /store?type=vip";
        QTest::newRow("kebab form") << "top-sites" << "location /topSites";
        QTest::newRow("an allowed action") << "notice" << "action notice";
        QTest::newRow("sign-out") << "logout" << "";
        QTest::newRow("network repair") << "repairNetwork" << "";
        QTest::newRow("the start page") << "init" << "";
        QTest::newRow("a local file") << "file:///etc/passwd" << "";
        QTest::newRow("script") << "javascript:alert(1)" << "";
        QTest::newRow("own scheme") << "velmorix://logout" << "";
        QTest::newRow("web link without host") << "https:///path" << "";
        QTest::newRow("unknown word") << "somewhere" << "";
    }

    void readTap()
    {
        QFETCH(QString, payload);
        QFETCH(QString, opened);
        // The service was not initialised in this test, so taps must be handled from construction
        // on.
        m_service->tap(9, payload);
        // Joining the list makes a second, unwanted opening visible as a mismatch.
        QCOMPARE(m_target.opened.join(QLatin1Char('|')), opened);
        // Every tap is recorded; the id stands in for the missing title.
        QCOMPARE(m_events.events.size(), 1);
        QCOMPARE(m_events.events[0].first, QString::fromLatin1(kEventNotificationClick));
        QCOMPARE(m_events.events[0].second,
                 (QVariantMap{{QStringLiteral("id"), 9}, {QStringLiteral("title"), 9}}));
    }
};

// The test class is declared in a source file, so the moc output included below has to follow it
// for its slots and meta-object to be compiled in.
VX_TEST_MAIN(TestLocalNotifications)
#include "tst_local_notifications.moc"
