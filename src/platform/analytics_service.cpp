/*
 * Stands between the app and the analytics backend so that backend failures end as debug lines.
 * start() initialises the backend with options chosen by bundle identifier, and until it has run
 * the logging and setting calls return without effect. After that, event parameters and defaults
 * are cleaned, defaults and user properties are also kept locally, and calls are forwarded through
 * swallow().
 */
#include "platform/analytics_service.h"

#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "core/build_settings.h"
#include "platform/analytics_backend.h"

namespace vx {

namespace {

inline constexpr const char *fallbackBundle = "com.velmorix.mac";
inline constexpr const char *optionsSetting = "analytics_backend_options";

} // namespace

namespace {

// Picks the values an event keeps as numbers. Bool is absent because the sanitizer has turned it
// into 1 or 0 before asking; unlisted types, such as lists, become text.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Backend failures (not initialised, refused name) never reach the caller.
template<class F>
void swallow(F &&call)
{
    try {
        call();
    } catch (...) {
        logDebug(QStringLiteral("analytics call failed: ") + describeCurrentException());
    }
}

} // namespace

QString cutAnalyticsText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    // The limit counts UTF-16 units, so a cut may fall inside a surrogate pair. With limit 4,
    // three letters followed by an emoji would end on half of it; stepping back one unit leaves
    // the three letters.
    int end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// Changes the caller's map in both modes. With inPlace, values other than bool and text keep their
// type and nothing is returned; without it they become text unless numeric, and a copy of the
// result is returned too.
std::optional<QVariantMap> sanitizeEventParameters(QVariantMap &map, bool inPlace)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        QVariant &v = it.value();
        if (v.typeId() == QMetaType::Bool)
            v = v.toBool() ? 1 : 0;
        else if (!inPlace && v.typeId() != QMetaType::QString && !isNumber(v))
            v = valueToString(v);
        // Comes after the conversion so that text made from another type is cut as well.
        if (v.typeId() == QMetaType::QString)
            v = cutAnalyticsText(v.toString());
    }
    if (inPlace)
        return std::nullopt;
    return map;
}

AnalyticsService::AnalyticsService(AnalyticsBackend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
}

QCoro::Task<> AnalyticsService::start()
{
    if (m_started)
        co_return;
    try {
        co_await initFirebaseOnce(m_backend);
    } catch (...) {
        logDebug(QStringLiteral("analytics backend not initialised: ") + describeCurrentException());
    }
    // Set even when initialisation failed: later calls still fill the local maps, and the
    // backend's refusals are logged. It must come before setUserProperty(), which returns early
    // otherwise.
    m_started = true;
    setUserProperty(QStringLiteral("type"), QVariant());
}

void AnalyticsService::logEvent(const QString &name, const QVariantMap &parameters)
{
    if (!m_started)
        return;
    // Works on a copy because the sanitizer rewrites its argument.
    QVariantMap cleaned = parameters;
    sanitizeEventParameters(cleaned);
    swallow([&] { m_backend.logEvent(name, cleaned); });
}

void AnalyticsService::setDefaultEventParameters(const QVariantMap &parameters)
{
    if (!m_started)
        return;
    QVariantMap cleaned = parameters;
    sanitizeEventParameters(cleaned, true);
    // Merged by key, so earlier defaults under other names stay in the local map, while the
    // backend receives just this call's values.
    for (auto it = cleaned.cbegin(); it != cleaned.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
    swallow([&] { m_backend.setDefaultEventParameters(cleaned); });
}

void AnalyticsService::setUserProperty(const QString &name, const QVariant &value)
{
    if (!m_started)
        return;
    // Stored before the backend checks the name, so a refused name is still kept locally.
    m_userProperties.insert(name, value);
    swallow([&] { m_backend.setUserProperty(name, value); });
}

void AnalyticsService::setAnalyticsUserId(const QString &id)
{
    if (!m_started)
        return;
    // The id is stored among the user properties locally but reaches the backend through its own
    // call.
    m_userProperties.insert(QStringLiteral("uid"), id);
    swallow([&] { m_backend.setUserId(id); });
}

void AnalyticsService::applySessionTimeout(const ConfigValues &config)
{
    if (!m_started)
        return;
    bool ok = false;
    // " 30 " gives 30; an empty value or "30m" does not parse, and the backend is then not called.
    const int minutes = config.value(QString::fromLatin1(kConfigSessionTimeout)).trimmed().toInt(&ok);
    if (!ok)
        return;
    swallow([&] { m_backend.setSessionTimeout(minutes); });
}

void AnalyticsService::logScreenView(const QString &screenName)
{
    if (!m_started)
        return;
    swallow([&] { m_backend.logScreenView(screenName); });
}

AnalyticsBackendOptions firebaseOptionsForBundle()
{
    return firebaseOptionsForBundle(bundleId());
}

AnalyticsBackendOptions firebaseOptionsForBundle(const QString &bundle)
{
    const QJsonObject table = BuildSettings::value(QString::fromLatin1(optionsSetting)).toObject();
    QString key = bundle;
    // An unlisted bundle takes the fallback's row. If that is missing too, the options come out
    // empty apart from the bundle identifier, and initialize() refuses them.
    if (!table.contains(key))
        key = QString::fromLatin1(fallbackBundle);
    const QJsonObject row = table.value(key).toObject();
    AnalyticsBackendOptions options;
    options.apiKey = row.value(QStringLiteral("apiKey")).toString();
    options.appId = row.value(QStringLiteral("appId")).toString();
    options.messagingSenderId = row.value(QStringLiteral("messagingSenderId")).toString();
    options.projectId = row.value(QStringLiteral("projectId")).toString();
    options.storageBucket = row.value(QStringLiteral("storageBucket")).toString();
    // The default is the key actually looked up, so after a fallback it is the fallback's
    // identifier, not the requested one.
    options.iosBundleId = row.value(QStringLiteral("iosBundleId")).toString(key);
    return options;
}

QCoro::Task<> initFirebaseOnce(AnalyticsBackend &backend)
{
    // Makes repeated starts harmless; an exception from initialize() reaches the caller at its
    // await.
    if (backend.isInitialized())
        co_return;
    backend.initialize(firebaseOptionsForBundle());
}

// The returned pointer shares no ownership: it is non-null, but destroying it frees nothing, so
// the service must outlive its copies.
QCoro::Task<std::shared_ptr<AnalyticsService>> startAnalyticsService(AnalyticsService &service)
{
    co_await service.start();
    // The owner keeps the service; the registration only learns that it is ready.
    co_return std::shared_ptr<AnalyticsService>(std::shared_ptr<AnalyticsService>(), &service);
}

} // namespace vx
