#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantList>

namespace vx::test {

// A D-Bus session bus of the test's own: a dbus-daemon child process.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus();
    // Whether dbus-daemon is installed.
    static bool available();
    // Starts the daemon and waits for its address; false on failure.
    bool start();
    QString address() const { return m_address; }
    // A named connection of this process to the bus.
    QDBusConnection connect(const QString &name) const;

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// A desktop notification server as the freedesktop protocol describes it, recording what it
// is asked; serve() puts it on a connection under the protocol's name.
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

    bool serve(QDBusConnection bus);
    // Emits one of the protocol's signals ("ActionInvoked", "NotificationClosed").
    bool emitSignal(const QString &name, const QVariantList &arguments);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);

private:
    std::optional<QDBusConnection> m_bus;
    uint m_next = 40;
};

} // namespace vx::test
