#include "support/task_runner.h"
#include "support/test_main.h"

#include "platform/desktop_notifications.h"
#include "platform/notification_scheduler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace vx;

namespace {

// A desktop notification server as the freedesktop protocol describes it, recording what it
// is asked.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        int timeout = 0;
        uint answer = 0;
    };
    QList<Call> notified;
    QList<uint> closed;

public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString &appName, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int timeout)
    {
        const uint id = replaces != 0 ? replaces : m_next++;
        notified << Call{appName, replaces, summary, body, actions, timeout, id};
        return id;
    }
    void CloseNotification(uint id) { closed << id; }

private:
    uint m_next = 40;
};

} // namespace

// The desktop notification service over D-Bus, against a fake server on a private session bus.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_address;
    FakeNotificationServer m_server;

    QDBusConnection serverBus() const { return QDBusConnection(QStringLiteral("server")); }

    void emitSignal(const char *name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(FreedesktopNotifications::kPath),
                                                         QString::fromLatin1(FreedesktopNotifications::kInterface),
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        QVERIFY(serverBus().send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(m_address.startsWith(QLatin1String("unix:")));
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("server")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("client")).isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    void showsAtItsTimeAndReportsTheTap()
    {
        FreedesktopNotifications service(QDBusConnection(QStringLiteral("client")), QStringLiteral("Velmorix"));
        // No server on the bus yet: nothing to show notifications with.
        QCOMPARE(test::runTaskFor(service.initialize()), std::optional<bool>(false));

        QVERIFY(serverBus().registerObject(QString::fromLatin1(FreedesktopNotifications::kPath), &m_server,
                                           QDBusConnection::ExportAllSlots));
        QVERIFY(serverBus().registerService(QString::fromLatin1(FreedesktopNotifications::kService)));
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
