#pragma once

#include "app/local_notifications.h"
#include "platform/event_log.h"

namespace vx {

class AppRouter;
class UserModel;

// The signed-in user of the account model, once its saved record has been read.
class UserModelAudience final : public NotificationAudience
{
public:
    explicit UserModelAudience(UserModel &user) : m_user(user) {}
    QCoro::Task<std::optional<QString>> userType() override;

private:
    UserModel &m_user;
};

// The registered analytics service; events are dropped while there is none.
class AnalyticsEventLog final : public EventLog
{
public:
    void logEvent(const QString &name, const QVariantMap &parameters) override;
};

// A tap in the running client: a page of the router, or a link in the desktop's browser or mail
// program. In-app actions wait for the app's action dispatcher; until then they are logged.
class RouterTapTarget final : public NotificationTapTarget
{
public:
    explicit RouterTapTarget(AppRouter &router) : m_router(router) {}
    void openLocation(const QString &location) override;
    void runAction(const QString &word) override;
    void openExternalLink(const QUrl &link) override;

private:
    AppRouter &m_router;
};

} // namespace vx
