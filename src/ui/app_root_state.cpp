#include "ui/app_root_state.h"

#include "ui/app_router.h"
#include "ui/first_frame.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "core/qml_instances.h"

#include <QUrl>

namespace vx {

namespace {

QCoro::Task<> resetInterstitialFlag(PreferenceStore *store)
{
    co_await store->set(pref::lastInterstitialAdOpened, false);
}

// The screen name of a page: its route name, else the location's path (never its query,
// which may carry route arguments).
QString screenNameOf(const QString &location, const QString &name)
{
    if (!name.isEmpty())
        return name;
    return QUrl(location).path();
}

} // namespace

AppRootState::AppRootState(AppRouter &router, const LocaleModel &locale, PreferenceStore &preferences,
                           AnalyticsService &analytics, QObject *parent)
    : QObject(parent), m_router(router), m_locale(locale), m_preferences(preferences), m_analytics(analytics)
{
}

AppRootState *AppRootState::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<AppRootState>(engine, "AppRootState");
}

QString AppRootState::title() const
{
    return m_locale.appDisplayName();
}

QString AppRootState::localeName() const
{
    const QString lang = m_locale.language();
    const QStringList parts = lang.split(QLatin1Char('_'));
    if (parts.size() != 2 || parts.at(1).isEmpty())
        return lang;
    return parts.at(0) + QLatin1Char('_') + parts.at(1).left(1).toUpper() + parts.at(1).mid(1);
}

void AppRootState::initialize(QWindow *window)
{
    if (m_initialized)
        return;
    m_initialized = true;
    observeScreens();
    // The reset rewrites the preferences file and syncs it to disk: it waits for the first frame.
    afterFirstFrame(window, this, [this] { startDetached(resetInterstitialFlag(&m_preferences)); });
    // The platform's default route "/" is replaced by the start page; another link stays.
    const QString link = m_router.initialLink().toString();
    if (m_router.stack().isEmpty())
        m_router.go(link.isEmpty() || link == routeLocation(kRootRoute) ? routeLocation(kStartRoute) : link);
    Q_EMIT initializedChanged();
}

void AppRootState::observeScreens()
{
    m_screenObserver = connect(&m_router, &AppRouter::topChanged, this,
                               [this](const QString &location, const QString &name) {
                                   m_analytics.logScreenView(screenNameOf(location, name));
                               });
}

void AppRootState::notifyLocaleChanged()
{
    Q_EMIT localeChanged();
}

void AppRootState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_screenObserver);
}

} // namespace vx
