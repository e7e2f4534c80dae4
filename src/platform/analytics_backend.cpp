/*
 * Checks analytics calls and turns each accepted one into a JSON entry, which record() tags with
 * its kind and passes to the sink. initialize() must succeed before events, properties and the
 * other settings are accepted, because those calls go through requireInitialized() first. The sink
 * may be set before or after that, and record() makes one when none is there.
 */
#include "platform/analytics_backend.h"

#include "core/word_check.h"

#include <stdexcept>

namespace vx {

void AnalyticsBackend::initialize(const AnalyticsBackendOptions &options)
{
    // Only these three are required; the sender id, storage bucket and bundle id may be empty. A
    // refusal leaves the initialised flag as it was.
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty())
        throw std::runtime_error("analytics backend options incomplete");
    m_initialized = true;
    // The key stays out of the record.
    record(QStringLiteral("init"), QJsonObject{{QStringLiteral("appId"), options.appId},
                                               {QStringLiteral("projectId"), options.projectId},
                                               {QStringLiteral("bundleId"), options.iosBundleId}});
}

void AnalyticsBackend::requireInitialized() const
{
    if (!m_initialized)
        throw std::runtime_error("analytics backend not initialised");
}

void AnalyticsBackend::record(const QString &kind, QJsonObject entry)
{
    if (!m_sink)
        m_sink = createAnalyticsSink();
    // Inserted last, so it replaces a field of the same name in the entry. Caller parameters sit
    // in their own nested object and cannot clash with it.
    entry.insert(QStringLiteral("kind"), kind);
    m_sink->record(entry);
}

void AnalyticsBackend::logEvent(const QString &name, const QVariantMap &parameters)
{
    requireInitialized();
    QJsonObject entry{{QStringLiteral("name"), name}};
    // An event without parameters has no such field, whereas the defaults entry carries the object
    // even when it is empty.
    if (!parameters.isEmpty())
        entry.insert(QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters));
    record(QStringLiteral("event"), entry);
}

void AnalyticsBackend::setDefaultEventParameters(const QVariantMap &parameters)
{
    requireInitialized();
    record(QStringLiteral("defaults"),
           QJsonObject{{QStringLiteral("parameters"), QJsonObject::fromVariantMap(parameters)}});
}

bool AnalyticsBackend::isValidUserPropertyName(const QString &name)
{
    // A letter first, then letters, digits and underscores.
    const char16_t first = name.isEmpty() ? u'\0' : name.front().unicode();
    // An empty name arrives as a null character, which lies in neither range and is refused.
    // "plan_2" passes this test, while "2plan" and "_plan" fail it.
    const bool letterFirst = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
    return letterFirst && isAsciiWord(name, 1, 24, QLatin1StringView("_"))
        && !name.startsWith(QLatin1String("firebase_"));
}

void AnalyticsBackend::setUserProperty(const QString &name, const QVariant &value)
{
    requireInitialized();
    if (!isValidUserPropertyName(name))
        throw std::runtime_error("user property name refused");
    // An invalid QVariant is recorded as JSON null, so a property can be sent without a value.
    record(QStringLiteral("user_property"),
           QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("value"), QJsonValue::fromVariant(value)}});
}

void AnalyticsBackend::setUserId(const QString &id)
{
    requireInitialized();
    // A null id becomes JSON null; an empty but non-null id stays an empty string.
    record(QStringLiteral("user_id"),
           QJsonObject{{QStringLiteral("id"), id.isNull() ? QJsonValue() : QJsonValue(id)}});
}

void AnalyticsBackend::setSessionTimeout(int minutes)
{
    requireInitialized();
    record(QStringLiteral("session_timeout"), QJsonObject{{QStringLiteral("minutes"), minutes}});
}

void AnalyticsBackend::logScreenView(const QString &screenName)
{
    requireInitialized();
    record(QStringLiteral("screen_view"), QJsonObject{{QStringLiteral("screen"), screenName}});
}

void AnalyticsBackend::setSink(std::unique_ptr<AnalyticsSink> sink)
{
    // Passing null drops the current sink, and the next record then creates a new one.
    m_sink = std::move(sink);
}

} // namespace vx
