#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// The tunnel's routing mode as the settings page switches it.
class RoutingModeControl
{
public:
    virtual ~RoutingModeControl() = default;
    virtual bool globalMode() const = 0;
    // Saves the mode and tells the listeners at once.
    virtual void setGlobalMode(bool global) = 0;
    // Hands the saved mode to the tunnel, restarting a running one.
    virtual QCoro::Task<> pushRoutingMode() = 0;
    // Runs listener (with context alive) whenever the mode or the tunnel changes.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The language the texts are shown in.
class LanguageChoice
{
public:
    virtual ~LanguageChoice() = default;
    virtual QString language() const = 0;
    // Switches to code at once, runs onSwitched with it, then reloads what is language-bound;
    // does nothing for the current or an unsupported code.
    virtual void changeLanguage(const QString &code, std::function<void(const QString &)> onSwitched) = 0;
    // Runs listener (with context alive) whenever the texts or their language change.
    virtual QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) = 0;
};

// The country the service thinks the user is in.
class CountryChoiceControl
{
public:
    virtual ~CountryChoiceControl() = default;
    // The code in use; empty when none is known.
    virtual QString country() const = 0;
    virtual bool isAutoCountry() const = 0;
    virtual void setAutoCountry(bool automatic) = 0;
    // Starts the public-address lookup, which in automatic mode makes its find the country.
    virtual void detectCountry() = 0;
    // Takes code as the country in use; nothing for the code already in use.
    virtual void setCountry(const QString &code) = 0;
    // Whether the tunnel is on (the lookup would see the tunnel's address).
    virtual bool tunnelOn() const = 0;
    // Runs listener (with context alive) whenever the country, the tunnel or the language (the
    // names follow it) changes; one connection per source.
    virtual QList<QMetaObject::Connection> onChanged(QObject *context, std::function<void()> listener) = 0;
};

// Country names in a language.
class CountryNameSource
{
public:
    virtual ~CountryNameSource() = default;
    // The name of code; empty when it names no country.
    virtual QString nameOf(const QString &code, const QString &lang) const = 0;
    // Every country as (code, name), ordered by name.
    virtual QList<QPair<QString, QString>> countries(const QString &lang) const = 0;
};

// How often an explaining popup was shown, and how often it may be.
class PopupCounter
{
public:
    virtual ~PopupCounter() = default;
    virtual int shownCount() const = 0;
    virtual void saveShownCount(int count) = 0;
    virtual int displayLimit() const = 0;
};

// What the settings pages show over themselves and where they lead.
class SettingsPrompts
{
public:
    virtual ~SettingsPrompts() = default;
    // The routing-mode explanation with its "not shown again" box starting at notShowAgain;
    // completes when it has closed, however it closed.
    virtual QCoro::Task<> explainRoutingMode(bool notShowAgain, std::function<void(bool)> onNotShowAgain) = 0;
    // Why automatic country detection waits for the tunnel to be off.
    virtual void explainCountryWhileConnected() = 0;
    virtual void showSnackBar(const QString &text) = 0;
    // Opens a route or action by name.
    virtual void dispatchAction(const QString &name) = 0;
    // The page's pending guided tour, over it while it is on top.
    virtual void showPageTour(const QString &page) = 0;
};

// Analytics events.
class SettingsEvents
{
public:
    virtual ~SettingsEvents() = default;
    virtual void logEvent(const QString &name, const QVariantMap &parameters = {}) = 0;
};

} // namespace vx
