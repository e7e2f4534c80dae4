/*
 * Runs a dbus-daemon child process and plays the notification service on it, so that a test can
 * exchange real D-Bus messages apart from the user's session. start() has to succeed before
 * connect(), which needs the address the daemon prints, and serve() has to run before signals can
 * be emitted.
 */
#include "support/private_session_bus.h"

#include <QDBusMessage>
#include <QStandardPaths>

namespace vx::test {

namespace {

constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kName = "org.freedesktop.Notifications";

QString daemonPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

// Connections are dropped before the daemon stops, so none of them is still open when their bus
// goes away.
PrivateSessionBus::~PrivateSessionBus()
{
    for (const QString &name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

bool PrivateSessionBus::available()
{
    return !daemonPath().isEmpty();
}

bool PrivateSessionBus::start()
{
    m_daemon.start(daemonPath(), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000))
        return false;
    // Output may arrive in pieces, so this waits for a complete line. The ten seconds apply to
    // each wait, not to the whole start.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(10000))
            return false;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    return !m_address.isEmpty();
}

QDBusConnection PrivateSessionBus::connect(const QString &name) const
{
    // The name is noted so that the destructor can disconnect it.
    const_cast<QStringList &>(m_connections) << name;
    return QDBusConnection::connectToBus(m_address, name);
}

bool FakeNotificationServer::serve(QDBusConnection bus)
{
    m_bus = bus;
    return bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAllSlots)
           && bus.registerService(QString::fromLatin1(kName));
}

bool FakeNotificationServer::emitSignal(const QString &name, const QVariantList &arguments)
{
    if (!m_bus)
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kName), name);
    signal.setArguments(arguments);
    return m_bus->send(signal);
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

uint FakeNotificationServer::Notify(const QString &appName, uint replaces, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &, int timeout)
{
    // A non-zero `replaces` keeps its id and leaves the counter alone: two new notifications get
    // 40 and 41, and replacing 40 answers 40 again.
    const uint id = replaces != 0 ? replaces : m_next++;
    notified << Call{appName, replaces, summary, body, actions, timeout, id};
    return id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    closed << id;
}

} // namespace vx::test
