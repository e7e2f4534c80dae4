/*
 * Talks to the desktop's notification service over D-Bus and keeps two maps: content id to server
 * id, and server id back to content id and tap payload. A successful show fills both, close uses
 * the first to find what to withdraw, and the signal slots use the second to recognise this
 * program's notifications. Taps and closings are noticed only after initialize has connected the
 * signals.
 */
#include "platform/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorodbuspendingcall.h>

#include <stdexcept>

namespace vx {

namespace {

// A service that does not answer in this time counts as absent.
constexpr int kCallTimeoutMs = 5000;
constexpr auto kDefaultAction = "default";

QDBusMessage serviceCall(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopNotifications::kService),
                                          QString::fromLatin1(FreedesktopNotifications::kPath),
                                          QString::fromLatin1(FreedesktopNotifications::kInterface),
                                          QString::fromLatin1(method));
}

} // namespace

// Wraps the ready connection in a source, so both constructors share the lazy path through bus().
FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QObject *parent)
    : FreedesktopNotifications(BusSource([bus] { return bus; }), std::move(appName), parent)
{
}

FreedesktopNotifications::FreedesktopNotifications(BusSource bus, QString appName, QObject *parent)
    : NotificationService(parent), m_busSource(std::move(bus)), m_appName(std::move(appName))
{
}

QDBusConnection &FreedesktopNotifications::bus()
{
    if (!m_bus)
        m_bus = m_busSource();
    return *m_bus;
}

QCoro::Task<bool> FreedesktopNotifications::initialize()
{
    if (!bus().isConnected())
        co_return false;
    // Once connected, later calls skip this and only ask the service again whether it answers.
    if (!m_connected) {
        // Signals of the service, whoever owns its name now or later.
        const QString service = QString::fromLatin1(kService);
        const QString path = QString::fromLatin1(kPath);
        const QString iface = QString::fromLatin1(kInterface);
        m_connected = bus().connect(service, path, iface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(onActionInvoked(uint, QString)))
                      && bus().connect(service, path, iface, QStringLiteral("NotificationClosed"), this,
                                       SLOT(onNotificationClosed(uint, uint)));
        if (!m_connected)
            co_return false;
    }
    // Used as a probe: any proper reply means the service is there, and the capabilities
    // themselves are not looked at. An error or a time-out gives false.
    const QDBusMessage reply = co_await bus().asyncCall(serviceCall("GetCapabilities"), kCallTimeoutMs);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<> FreedesktopNotifications::show(NotificationContent content)
{
    QDBusMessage call = serviceCall("Notify");
    // 0 asks for a new notification; a known server id makes the service replace the one already
    // on screen.
    const uint replaces = m_serverIds.value(content.id, 0);
    // Only the default action: activating the notification itself is the tap.
    const QStringList actions{QString::fromLatin1(kDefaultAction), QString()};
    // The service expects exactly these argument types in this order. The empty string is the
    // icon, the empty map the hints, and -1 leaves the display time to the service.
    call << m_appName << replaces << QString() << content.title << content.body << actions << QVariantMap()
         << qint32(-1);
    const QDBusMessage reply = co_await bus().asyncCall(call, kCallTimeoutMs);
    // Thrown before either map is touched, so a refused update leaves the earlier notification's
    // entries as they were.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw std::runtime_error(("notification refused: " + reply.errorName() + " " + reply.errorMessage())
                                     .toStdString());
    const uint serverId = reply.arguments().constFirst().toUInt();
    // The service may answer with another id than the one to be replaced. If content 7 was shown
    // as 41 and now comes back as 42, the entry for 41 goes, and 7 and 42 point to each other.
    if (replaces != 0 && replaces != serverId)
        m_byServerId.remove(replaces);
    m_byServerId.insert(serverId, Shown{content.id, content.tapPayload});
    m_serverIds.insert(content.id, serverId);
}

void FreedesktopNotifications::close(qint32 id)
{
    const auto it = m_serverIds.constFind(id);
    if (it == m_serverIds.cend())
        return;
    QDBusMessage call = serviceCall("CloseNotification");
    call << *it;
    // The reply is not awaited. The maps stay unchanged here; the entries go when the service
    // reports the closing.
    bus().asyncCall(call, kCallTimeoutMs);
}

QCoro::Task<std::optional<bool>> FreedesktopNotifications::notificationsEnabled()
{
    co_return std::nullopt;
}

bool FreedesktopNotifications::openNotificationSettings()
{
    return false;
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString &actionKey)
{
    if (actionKey != QLatin1String(kDefaultAction))
        return;
    const auto it = m_byServerId.constFind(serverId);
    // Notifications of other programs arrive on the same signal.
    if (it == m_byServerId.cend())
        return;
    Q_EMIT tapped(it->id, it->tapPayload);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint)
{
    const auto it = m_byServerId.constFind(serverId);
    if (it == m_byServerId.cend())
        return;
    // The content id may already belong to a newer notification. If two overlapping calls showed
    // content 7 as 41 and then 42, closing 41 must leave the link from 7 to 42 in place.
    if (m_serverIds.value(it->id) == serverId)
        m_serverIds.remove(it->id);
    // Erased last, because the lines above still read the entry through the iterator.
    m_byServerId.erase(it);
}

} // namespace vx
