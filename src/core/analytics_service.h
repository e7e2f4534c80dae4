#pragma once

#include <QObject>
#include <QVariantMap>

namespace vx {

// Events, default event parameters, user properties and user id. Never throws.
class AnalyticsService : public QObject
{
    Q_OBJECT

public:
    explicit AnalyticsService(QObject *parent = nullptr);

    void logEvent(const QString &name, const QVariantMap &parameters = {});
    void setDefaultEventParameters(const QVariantMap &parameters);
    void setUserProperty(const QString &name, const QVariant &value);
    void setAnalyticsUserId(const QString &id);

    QVariantMap defaultParameters() const { return m_defaults; }

private:
    QVariantMap m_defaults;
};

// The registered service, or null while none is registered and ready.
AnalyticsService *analytics();

} // namespace vx
