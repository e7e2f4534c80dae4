#pragma once

#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace vx {

class LocalNotifications;

// Starts a configuration refresh with its defaults, without waiting for it.
class ConfigRefreshStarter
{
public:
    virtual ~ConfigRefreshStarter() = default;
    virtual void startConfigRefresh() = 0;
};

// Push messages as a messaging service would deliver them: a map with a "notification" part
// (title, body) and a "data" part. No such service reaches this desktop, so nothing delivers
// messages yet; the handling stands ready for one.
class PushMessageHandler
{
public:
    PushMessageHandler(LocalNotifications &notifications, ConfigRefreshStarter &config);

    // A message handled while the app is in the background: one with a notification part marks
    // its data's "id" as received, then starts a configuration refresh; others are ignored.
    QCoro::Task<> handleBackgroundMessage(QVariantMap message);

private:
    LocalNotifications &m_notifications;
    ConfigRefreshStarter &m_config;
};

} // namespace vx
