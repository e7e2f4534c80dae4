#pragma once

#include "platform/notification_permission.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// One notification as the client hands it to the desktop.
struct NotificationContent
{
    qint32 id = 0;
    QString title;
    QString body;
    // What a tap opens; "" opens nothing.
    QString tapPayload;
};

// The desktop's notification service: shows and withdraws notifications and reports taps.
class NotificationService : public QObject, public NotificationPermission
{
    Q_OBJECT

public:
    using QObject::QObject;

    // True when the service answered and can show notifications.
    virtual QCoro::Task<bool> initialize() = 0;
    // Throws std::runtime_error when the service refuses it.
    virtual QCoro::Task<> show(NotificationContent content) = 0;
    // Withdraws a shown notification; unknown ids are ignored.
    virtual void close(qint32 id) = 0;

Q_SIGNALS:
    void tapped(qint32 id, const QString &tapPayload);
};

// The freedesktop notification service on a D-Bus session bus. The protocol has no permission
// query, so it reports nothing; a tap is its "default" action.
class FreedesktopNotifications : public NotificationService
{
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kInterface = "org.freedesktop.Notifications";

    // Where the service finds its bus: asked once, at the first use. Opening the session bus
    // costs memory and a round trip the start-up need not wait for.
    using BusSource = std::function<QDBusConnection()>;

    FreedesktopNotifications(QDBusConnection bus, QString appName, QObject *parent = nullptr);
    FreedesktopNotifications(BusSource bus, QString appName, QObject *parent = nullptr);

    QCoro::Task<bool> initialize() override;
    QCoro::Task<> show(NotificationContent content) override;
    void close(qint32 id) override;
    QCoro::Task<std::optional<bool>> notificationsEnabled() override;
    bool openNotificationSettings() override;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Shown
    {
        qint32 id = 0;
        QString tapPayload;
    };

    QDBusConnection &bus();

    BusSource m_busSource;
    std::optional<QDBusConnection> m_bus;
    QString m_appName;
    bool m_connected = false;
    QHash<uint, Shown> m_byServerId;
    QHash<qint32, uint> m_serverIds;
};

} // namespace vx
