#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "platform/analytics_sink.h"

namespace vx {

// Options of the analytics backend for one bundle identifier.
struct AnalyticsBackendOptions
{
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString iosBundleId;
};

// The analytics backend. Stands in for a hosted SDK: it checks what such a
// backend refuses and records everything else to its sink. Every call throws
// std::runtime_error when refused or before initialize().
class AnalyticsBackend
{
public:
    // Throws when an option the backend needs is missing.
    void initialize(const AnalyticsBackendOptions &options);
    bool isInitialized() const { return m_initialized; }

    void logEvent(const QString &name, const QVariantMap &parameters);
    void setDefaultEventParameters(const QVariantMap &parameters);
    // Names of 1 to 24 letters, digits or "_" that begin with a letter and not with "firebase_".
    void setUserProperty(const QString &name, const QVariant &value);
    void setUserId(const QString &id);
    void setSessionTimeout(int minutes);
    void logScreenView(const QString &screenName);

    static bool isValidUserPropertyName(const QString &name);

    // Replaces the sink; without one, the first record makes the sink of the environment.
    void setSink(std::unique_ptr<AnalyticsSink> sink);

private:
    void requireInitialized() const;
    void record(const QString &kind, QJsonObject entry);

    std::unique_ptr<AnalyticsSink> m_sink;
    bool m_initialized = false;
};

} // namespace vx
