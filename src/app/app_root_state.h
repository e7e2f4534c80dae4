#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace vx {

inline constexpr auto kPrefLastInterstitialAdOpened = "lastInterstitialAdOpened";

// Where the modules built elsewhere plug into the root. Each is optional; unset hooks fall
// back to neutral values so the root runs on its own.
struct AppRootSeams
{
    // The window title in the current language (the locale model's appDisplayName).
    std::function<QString()> appDisplayName;
    // The current locale's name, "en" or "zh_Hans" (the locale model's currentLocale).
    std::function<QString()> currentLocale;
    // Creates the five change notifiers (LocaleModel, UserModel, NodeService, StoreModel,
    // AccessModel) lazily and registers them as QML singletons; run once when the root starts.
    std::function<void()> provideNotifiers;
    // Starts listening for links (the deep-link module); run once when the root starts.
    std::function<void()> listenForAppLinks;
    // Run when the root goes away (cancels the link subscription, drops the message port).
    std::function<void()> onDispose;
};
void setAppRootSeams(AppRootSeams seams);
// provideNotifiers is provideRootNotifiers unless replaced; the others are empty.
AppRootSeams &appRootSeams();

// The five change notifiers the root provides to every page, in this order.
inline constexpr const char *kRootNotifierNames[] = {"LocaleModel", "UserModel", "NodeService", "StoreModel",
                                                     "AccessModel"};

// How the root makes one notifier; by default the notifier's process instance.
using NotifierFactory = std::function<QObject *()>;
// Tests: replaces the factory of a named notifier (an empty one restores the default) and
// forgets what was provided, so the root provides afresh.
void setRootNotifierFactory(const QString &name, NotifierFactory factory);
// Provides the five notifiers, once: each is made by its factory the first time it is looked
// up and kept from then on. The root listens to LocaleModel, so that one is made at once.
void provideRootNotifiers();
// The provided notifiers' names in order; empty until provideRootNotifiers.
QStringList providedNotifierNames();
// The provided notifier of that name, made at its first lookup; null when none is provided.
QObject *lookUpNotifier(const QString &name);

// The root view's state: lives as long as the process, owns the start of the router and
// carries the title and locale of the application frame.
class AppRootState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString title READ title NOTIFY localeChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)

public:
    static AppRootState *instance();
    static AppRootState *create(QQmlEngine *, QJSEngine *);

    QString title() const;
    QString localeName() const;
    bool isInitialized() const { return m_initialized; }

    // The root's start: links, notifiers, the screen observer, the reset of the interstitial
    // flag and the first location of the router. Runs once.
    Q_INVOKABLE void initialize();
    // The locale model calls this when the language changes: the frame rebuilds.
    Q_INVOKABLE void notifyLocaleChanged();
    // The root goes away: cancels what it subscribed (the screen observer), then onDispose.
    void dispose();

Q_SIGNALS:
    void localeChanged();
    void initializedChanged();

private:
    AppRootState() = default;
    // The analytics screen observer of the router: a screen view per page that comes on top.
    void observeScreens();

    bool m_initialized = false;
    bool m_disposed = false;
    QMetaObject::Connection m_screenObserver;
};

} // namespace vx
