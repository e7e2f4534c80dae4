#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include "core/storage_keys.h"

class QQmlEngine;
class QJSEngine;

namespace vx {

class AnalyticsService;
class AppRouter;
class LocaleModel;
class PreferenceStore;


// The root view's state: owns the start of the router and carries the title and locale of
// the application frame.
class AppRootState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString title READ title NOTIFY localeChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)

public:
    AppRootState(AppRouter &router, const LocaleModel &locale, PreferenceStore &preferences,
                 AnalyticsService &analytics, QObject *parent = nullptr);
    // The root's state, for QML.
    static AppRootState *create(QQmlEngine *, QJSEngine *engine);

    // The window title in the current language.
    QString title() const;
    // The frame's locale name: "en", "zh_Hans".
    QString localeName() const;
    bool isInitialized() const { return m_initialized; }

    // The root's start: the screen observer, the reset of the interstitial flag (once the
    // root's window, if any, has shown its first frame) and the first location of the router.
    // Runs once.
    Q_INVOKABLE void initialize(QWindow *window = nullptr);
    // Called when the language changes: the frame rebuilds.
    Q_INVOKABLE void notifyLocaleChanged();
    // The root goes away: cancels the screen observer.
    void dispose();

Q_SIGNALS:
    void localeChanged();
    void initializedChanged();

private:
    // The analytics screen observer of the router: a screen view per page that comes on top.
    void observeScreens();

    AppRouter &m_router;
    const LocaleModel &m_locale;
    PreferenceStore &m_preferences;
    AnalyticsService &m_analytics;
    bool m_initialized = false;
    bool m_disposed = false;
    QMetaObject::Connection m_screenObserver;
};

} // namespace vx
