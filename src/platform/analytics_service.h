#pragma once

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/analytics_backend.h"

namespace vx {

inline constexpr int analyticsTextLimit = 100;

// The first limit UTF-16 units of text, one fewer when the cut would split a surrogate pair.
QString cutAnalyticsText(const QString &text, int limit = analyticsTextLimit);

// Cleans every entry of map in place: booleans become 1 or 0, texts are cut to
// 100 units and, unless inPlace, values that are neither text nor number become
// their text form ("null" for null). Answers the cleaned copy, or nullopt with inPlace.
std::optional<QVariantMap> sanitizeEventParameters(QVariantMap &map, bool inPlace = false);

// The one gateway to the analytics backend: events, default event parameters,
// user properties and user id. Keeps a copy of what it sent; never throws.
class AnalyticsService : public QObject
{
    Q_OBJECT

public:
    explicit AnalyticsService(QObject *parent = nullptr);

    void logEvent(const QString &name, const QVariantMap &parameters = {});
    void setDefaultEventParameters(const QVariantMap &parameters);
    void setUserProperty(const QString &name, const QVariant &value);
    void setAnalyticsUserId(const QString &id);
    // Sets the backend's session timeout from "session_timeout_duration" (minutes) when it is an integer.
    void applySessionTimeout();
    // The screen-view observer of the router.
    void logScreenView(const QString &screenName);

    // Everything ever sent as default event parameters.
    QVariantMap defaultParameters() const { return m_defaults; }
    // Every user property sent, and the user id under "uid".
    QVariantMap userProperties() const { return m_userProperties; }

private:
    QVariantMap m_defaults;
    QVariantMap m_userProperties;
};

// The analytics backend options of the current (or given) bundle identifier,
// the "com.velmorix.mac" row for one outside the table.
AnalyticsBackendOptions firebaseOptionsForBundle();
AnalyticsBackendOptions firebaseOptionsForBundle(const QString &bundle);
// Initialises the analytics backend the first time; a failure propagates and a later call tries again.
QCoro::Task<> initFirebaseOnce();

// initFirebaseOnce, ignoring its failure, then a new AnalyticsService.
QCoro::Task<std::shared_ptr<AnalyticsService>> createAnalyticsService();

// The registered service, or null while none is registered and ready.
AnalyticsService *analytics();

} // namespace vx
