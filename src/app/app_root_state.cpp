#include "app/app_root_state.h"

#include "app/app_router.h"
#include "core/async.h"
#include "core/preference_store.h"

#include <QQmlEngine>

namespace vx {

namespace {

QCoro::Task<> resetInterstitialFlag()
{
    PreferenceStore *store = nullptr;
    try {
        store = &preferences();
    } catch (const std::logic_error &) {
        co_return;  // no store registered (a view loaded on its own)
    }
    co_await store->setPrefBool(QString::fromLatin1(kPrefLastInterstitialAdOpened), false);
}

} // namespace

void setAppRootSeams(AppRootSeams seams)
{
    appRootSeams() = std::move(seams);
}

AppRootSeams &appRootSeams()
{
    static AppRootSeams seams;
    return seams;
}

AppRootState *AppRootState::instance()
{
    static AppRootState *state = new AppRootState();
    return state;
}

AppRootState *AppRootState::create(QQmlEngine *, QJSEngine *)
{
    AppRootState *state = instance();
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

QString AppRootState::title() const
{
    if (appRootSeams().appDisplayName)
        return appRootSeams().appDisplayName();
    return QStringLiteral("Velmorix");
}

QString AppRootState::localeName() const
{
    if (appRootSeams().currentLocale)
        return appRootSeams().currentLocale();
    return QStringLiteral("en");
}

void AppRootState::initialize()
{
    if (m_initialized)
        return;
    m_initialized = true;
    if (appRootSeams().listenForAppLinks)
        appRootSeams().listenForAppLinks();
    if (appRootSeams().provideNotifiers)
        appRootSeams().provideNotifiers();
    startDetached(resetInterstitialFlag());
    // The platform's default route "/" is replaced by the start page; another link stays.
    AppRouter *router = AppRouter::instance();
    const QString link = router->initialLink().toString();
    if (router->stack().isEmpty())
        router->go(link.isEmpty() || link == QLatin1String("/") ? QStringLiteral("/init") : link);
    Q_EMIT initializedChanged();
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
    if (appRootSeams().onDispose)
        appRootSeams().onDispose();
}

} // namespace vx
