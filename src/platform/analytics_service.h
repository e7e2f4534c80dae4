#pragma once

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/analytics_backend.h"

namespace vx {

inline constexpr int analyticsTextLimit = 100;
// Configuration key: the session time-out in minutes.
inline constexpr auto kConfigSessionTimeout = "session_timeout_duration";

class ConfigValues;

// The first limit UTF-16 units of text, one fewer when the cut would split a surrogate pair.
QString cutAnalyticsText(const QString &text, int limit = analyticsTextLimit);

// Cleans every entry of map in place: booleans become 1 or 0, texts are cut to
// 100 units and, unless inPlace, values that are neither text nor number become
// their text form ("null" for null). Answers the cleaned copy, or nullopt with inPlace.
std::optional<QVariantMap> sanitizeEventParameters(QVariantMap &map, bool inPlace = false);

// The one gateway to the analytics backend: events, default event parameters,
// user properties and user id. Keeps a copy of what it sent; never throws.
// Until start() it sends and keeps nothing, so what services report while the
// start-up is still setting analytics up is dropped.
class AnalyticsService : public QObject
{
    Q_OBJECT

public:
    explicit AnalyticsService(AnalyticsBackend &backend, QObject *parent = nullptr);

    // Initialises the backend the first time (a failure is logged: the backend then refuses
    // what is sent), starts sending and clears the user property "type".
    QCoro::Task<> start();
    bool isStarted() const { return m_started; }

    void logEvent(const QString &name, const QVariantMap &parameters = {});
    void setDefaultEventParameters(const QVariantMap &parameters);
    void setUserProperty(const QString &name, const QVariant &value);
    void setAnalyticsUserId(const QString &id);
    // Sets the backend's session timeout from "session_timeout_duration" (minutes) when it is an integer.
    void applySessionTimeout(const ConfigValues &config);
    // The screen-view observer of the router.
    void logScreenView(const QString &screenName);

    // Everything ever sent as default event parameters.
    QVariantMap defaultParameters() const { return m_defaults; }
    // Every user property sent, and the user id under "uid".
    QVariantMap userProperties() const { return m_userProperties; }

private:
    AnalyticsBackend &m_backend;
    bool m_started = false;
    QVariantMap m_defaults;
    QVariantMap m_userProperties;
};

// A backend and the service over it, for owners that share the service: holding the service
// keeps its backend.
struct AnalyticsPair
{
    AnalyticsBackend backend;
    AnalyticsService service{backend};
};

// The analytics backend options of the current (or given) bundle identifier,
// the "com.velmorix.mac" row for one outside the table.
AnalyticsBackendOptions firebaseOptionsForBundle();
AnalyticsBackendOptions firebaseOptionsForBundle(const QString &bundle);
// Initialises the backend the first time; a failure propagates and a later call tries again.
QCoro::Task<> initFirebaseOnce(AnalyticsBackend &backend);

// Starts the service and answers it without ownership, for the registration that waits for its
// readiness.
QCoro::Task<std::shared_ptr<AnalyticsService>> startAnalyticsService(AnalyticsService &service);

} // namespace vx
