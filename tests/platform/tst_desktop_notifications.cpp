#include "support/private_session_bus.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "platform/desktop_notifications.h"
#include "platform/notification_scheduler.h"

#include <QSignalSpy>

using namespace vx;
using vx::test::FakeNotificationServer;

// The desktop notification service over D-Bus, against a fake server on a private session bus.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private:
    test::PrivateSessionBus m_bus;
    FakeNotificationServer m_server;

    void emitSignal(const char *name, const QVariantList &arguments)
    {
        QVERIFY(m_server.emitSignal(QString::fromLatin1(name), arguments));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::PrivateSessionBus::available())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_bus.start());
        QVERIFY(m_bus.connect(QStringLiteral("server")).isConnected());
        QVERIFY(m_bus.connect(QStringLiteral("client")).isConnected());
    }

    // The client builds its service before its first frame and opens the session bus only when
    // the service is first used, once.
    void opensItsBusAtTheFirstUse()
    {
        int asked = 0;
        FreedesktopNotifications service(FreedesktopNotifications::BusSource([&asked] {
                                             ++asked;
                                             return QDBusConnection(QStringLiteral("client"));
                                         }),
                                         QStringLiteral("Velmorix"));
        QCOMPARE(asked, 0);
        QVERIFY(test::runTaskFor(service.initialize()).has_value());
        QVERIFY(test::runTaskFor(service.notificationsEnabled()).has_value());
        QCOMPARE(asked, 1);
    }

    void showsAtItsTimeAndReportsTheTap()
    {
        FreedesktopNotifications service(QDBusConnection(QStringLiteral("client")), QStringLiteral("Velmorix"));
        // No server on the bus yet: nothing to show notifications with.
        QCOMPARE(test::runTaskFor(service.initialize()), std::optional<bool>(false));

        QVERIFY(m_server.serve(QDBusConnection(QStringLiteral("server"))));
        QCOMPARE(test::runTaskFor(service.initialize()), std::optional<bool>(true));
        QCOMPARE(test::runTaskFor(service.notificationsEnabled()), std::make_optional(std::optional<bool>()));

        QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-15T12:00:00Z"), Qt::ISODate);
        NotificationScheduler scheduler(service, [&now] { return now; });
        scheduler.schedule(NotificationContent{7, QStringLiteral("Offer"), QStringLiteral("Half price"), QStringLiteral("store")},
                           now.addSecs(35));
        scheduler.schedule(NotificationContent{8, QStringLiteral("Later"), QString(), QString()}, now.addDays(2));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 scheduler.schedule(NotificationContent{9, {}, {}, {}}, now.addSecs(-1)));

        now = now.addSecs(34);
        QVERIFY(test::runTask(scheduler.showDue()));
        QVERIFY(m_server.notified.isEmpty());
        now = now.addSecs(1);
        QVERIFY(test::runTask(scheduler.showDue()));
        QCOMPARE(m_server.notified.size(), 1);
        const auto call = m_server.notified[0];
        QCOMPARE(call.appName, QStringLiteral("Velmorix"));
        QCOMPARE(call.replaces, 0u);
        QCOMPARE(call.summary, QStringLiteral("Offer"));
        QCOMPARE(call.body, QStringLiteral("Half price"));
        QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QString()}));
        QCOMPARE(call.timeout, -1);
        QCOMPARE(scheduler.pending().size(), 1);

        QSignalSpy taps(&service, &NotificationService::tapped);
        // Another program's notification and another action are not ours.
        emitSignal("ActionInvoked", {call.answer + 100, QStringLiteral("default")});
        emitSignal("ActionInvoked", {call.answer, QStringLiteral("snooze")});
        emitSignal("ActionInvoked", {call.answer, QStringLiteral("default")});
        QTRY_COMPARE(taps.size(), 1);
        QCOMPARE(taps[0], (QVariantList{7, QStringLiteral("store")}));

        // Shown again under the same id, it replaces the shown one; withdrawing closes it.
        QVERIFY(test::runTask(service.show(NotificationContent{7, QStringLiteral("Offer 2"), {}, {}})));
        QCOMPARE(m_server.notified.last().replaces, call.answer);
        service.close(7);
        QTRY_COMPARE(m_server.closed, QList<uint>{call.answer});

        // Once the server reports it closed, a late action is not reported; signals arrive in
        // order, so the tap of a newer notification shows the late one was passed over.
        QVERIFY(test::runTask(service.show(NotificationContent{10, QStringLiteral("New"), {}, QStringLiteral("faq")})));
        const uint newer = m_server.notified.last().answer;
        QVERIFY(newer != call.answer);
        emitSignal("NotificationClosed", {call.answer, 2u});
        emitSignal("ActionInvoked", {call.answer, QStringLiteral("default")});
        emitSignal("ActionInvoked", {newer, QStringLiteral("default")});
        QTRY_COMPARE(taps.size(), 2);
        QCOMPARE(taps[1], (QVariantList{10, QStringLiteral("faq")}));
    }
};

VX_TEST_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
