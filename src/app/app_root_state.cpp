/*
 * Runs the start of the application frame and supplies the objects it shares with pages.
 * initialize() does its steps once and in a fixed order: the link hook, the notifier hook, screen
 * logging, a detached reset of a stored flag, then the router's first location. The hooks and the
 * notifier table live in function-local statics, so hooks have to be replaced before initialize()
 * to take part in it. Notifiers are kept as factories and made on lookup, and dispose() ends the
 * screen logging.
 */
#include "app/app_root_state.h"

#include "app/app_router.h"
#include "app/service_wiring.h"
#include "platform/analytics_service.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "account/user_model.h"
#include "store/access_model.h"
#include "store/store_model.h"
#include "vpn/node_service.h"

#include <QHash>
#include <QQmlEngine>
#include <QUrl>

namespace vx {

namespace {

// Only the lookup of the store is inside the try block. An error from the write itself is not
// caught here and leaves through the detached task.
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

// Hands out a factory instead of the object, so no model is touched until the factory is called.
// An unknown name gives an empty function, which lookUpNotifier() answers with null.
NotifierFactory defaultNotifierFactory(const QString &name)
{
    if (name == QLatin1String("LocaleModel"))
        return [] { return static_cast<QObject *>(&LocaleModel::instance()); };
    if (name == QLatin1String("UserModel"))
        return [] { return static_cast<QObject *>(&domainModels().user()); };
    if (name == QLatin1String("NodeService"))
        return [] { return static_cast<QObject *>(&domainModels().nodes()); };
    if (name == QLatin1String("StoreModel"))
        return [] { return static_cast<QObject *>(&domainModels().store()); };
    if (name == QLatin1String("AccessModel"))
        return [] { return static_cast<QObject *>(&domainModels().access()); };
    return {};
}

struct NotifierSlot
{
    QString name;
    NotifierFactory factory;
    QObject *notifier = nullptr;
};

// Replaced factories outlast a clearing of the provided list, which is how a replacement takes
// effect the next time the notifiers are provided.
struct RootNotifiers
{
    QHash<QString, NotifierFactory> factories;  // replaced ones only
    QList<NotifierSlot> provided;
};

RootNotifiers &rootNotifiers()
{
    static RootNotifiers notifiers;
    return notifiers;
}

AppRootSeams defaultRootSeams()
{
    AppRootSeams seams;
    seams.provideNotifiers = &provideRootNotifiers;
    return seams;
}

// The screen name of a page: its route name, else the location's path (never its query,
// which may carry route arguments).
QString screenNameOf(const QString &location, const QString &name)
{
    if (!name.isEmpty())
        return name;
    // With no name, "/account?tab=2" is logged as "/account".
    return QUrl(location).path();
}

} // namespace

// Replaces the whole set of hooks. A freshly built AppRootSeams has no provideNotifiers, so a
// caller that wants to keep the default must copy it from appRootSeams() first.
void setAppRootSeams(AppRootSeams seams)
{
    appRootSeams() = std::move(seams);
}

AppRootSeams &appRootSeams()
{
    static AppRootSeams seams = defaultRootSeams();
    return seams;
}

void setRootNotifierFactory(const QString &name, NotifierFactory factory)
{
    RootNotifiers &notifiers = rootNotifiers();
    if (factory)
        notifiers.factories.insert(name, std::move(factory));
    else
        notifiers.factories.remove(name);
    // Lookups answer null from here until provideRootNotifiers() runs again. Notifiers already
    // made are forgotten, not deleted.
    notifiers.provided.clear();
}

void provideRootNotifiers()
{
    RootNotifiers &notifiers = rootNotifiers();
    // A filled list is the mark that the notifiers were provided.
    if (!notifiers.provided.isEmpty())
        return;
    for (const char *latin1 : kRootNotifierNames) {
        const QString name = QString::fromLatin1(latin1);
        NotifierFactory factory = notifiers.factories.value(name);
        if (!factory)
            factory = defaultNotifierFactory(name);
        notifiers.provided.append(NotifierSlot{name, std::move(factory), nullptr});
    }
    // The lookup searches the provided list, so it must follow the loop. It relies on LocaleModel
    // being first in kRootNotifierNames.
    lookUpNotifier(QString::fromLatin1(kRootNotifierNames[0]));
}

QStringList providedNotifierNames()
{
    QStringList names;
    for (const NotifierSlot &slot : std::as_const(rootNotifiers().provided))
        names.append(slot.name);
    return names;
}

QObject *lookUpNotifier(const QString &name)
{
    // Iterates by reference so that the made notifier is stored in its slot. A factory that
    // returned null is called again at the next lookup.
    for (NotifierSlot &slot : rootNotifiers().provided) {
        if (slot.name != name)
            continue;
        if (!slot.notifier && slot.factory)
            slot.notifier = slot.factory();
        return slot.notifier;
    }
    return nullptr;
}

AppRootState *AppRootState::instance()
{
    static AppRootState *state = new AppRootState();
    return state;
}

AppRootState *AppRootState::create(QQmlEngine *, QJSEngine *)
{
    AppRootState *state = instance();
    // The object is shared with C++ callers of instance(), so the QML engine must not delete it.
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
    // Set before the hooks run, so a hook that calls initialize() again returns at once.
    m_initialized = true;
    if (appRootSeams().listenForAppLinks)
        appRootSeams().listenForAppLinks();
    if (appRootSeams().provideNotifiers)
        appRootSeams().provideNotifiers();
    // Connected before the first navigation, otherwise the first page would not be logged.
    observeScreens();
    startDetached(resetInterstitialFlag());
    // The platform's default route "/" is replaced by the start page; another link stays.
    AppRouter *router = AppRouter::instance();
    const QString link = router->initialLink().toString();
    // A stack filled earlier is left alone. An initial link of "/" or an empty one becomes
    // "/init"; "/login" is passed on as it is, though the router still redirects it to "/init"
    // while the start-up is unfinished.
    if (router->stack().isEmpty())
        router->go(link.isEmpty() || link == QLatin1String("/") ? QStringLiteral("/init") : link);
    Q_EMIT initializedChanged();
}

void AppRootState::observeScreens()
{
    m_screenObserver = connect(AppRouter::instance(), &AppRouter::topChanged, this,
                               [](const QString &location, const QString &name) {
                                   // The service is asked for at each page change, so one that
                                   // becomes available later is used, and none means no logging.
                                   if (AnalyticsService *service = analytics())
                                       service->logScreenView(screenNameOf(location, name));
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
    // Disconnected before onDispose, so page changes the hook causes are not logged. m_initialized
    // stays true, so initialize() cannot start the root again.
    disconnect(m_screenObserver);
    if (appRootSeams().onDispose)
        appRootSeams().onDispose();
}

} // namespace vx
