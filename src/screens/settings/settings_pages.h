/*
 * Connects the settings, languages and country pages to the client's services. Each adapter
 * implements one interface from settings_ports.h over references to services it does not own.
 * SettingsPages holds one of each by value, and ports() hands them out as a tuple of interface
 * references, so a page state depends on the interfaces and not on the services. The services must
 * outlive SettingsPages, and SettingsPages must outlive the states that hold its ports.
 */
#pragma once

#include "screens/settings/settings_ports.h"
#include "core/translation.h"

#include <QObject>

#include <tuple>

namespace vx {

// Declarations are enough here because the adapters hold references; code that calls into a
// service needs its full header.
class ActionDispatcher;
class AnalyticsService;
class ConfigValues;
class CountryDetector;
class CountryFlagFiles;
class CountryNames;
class CountrySettings;
class DialogHost;
class LanguageSwitch;
class LocaleModel;
class PreferenceStore;
class SnackBarHost;
class TourRequests;
class VpnController;

// What the settings pages' states are made with; each state takes those its `Takes` names.
using SettingsPagePorts = std::tuple<RoutingModeControl &, LanguageChoice &, CountryChoiceControl &,
                                     const CountryNameSource &, PopupCounter &, SettingsPrompts &, SettingsEvents &,
                                     const CountryFlagFiles &, const Translator &>;

// Gives what the settings pages' states are made with; the pages' views own their states.
class SettingsPageMaker
{
public:
    static constexpr bool kStatesKeptByView = false;

    virtual ~SettingsPageMaker() = default;
    // The pointer leads into the maker itself, so it is valid only while the maker lives. The
    // const covers the tuple and not what it refers to: a state can still call setGlobalMode() or
    // setCountry() through it.
    virtual const SettingsPagePorts *ports() const = 0;
};

// The routing mode of the tunnel controller.
class VpnRoutingMode final : public RoutingModeControl
{
public:
    explicit VpnRoutingMode(VpnController &vpn) : m_vpn(vpn) {}
    bool globalMode() const override;
    // Saving and applying are two steps. By the interface's contract this one stores the mode and
    // tells the listeners, and pushRoutingMode() then hands the stored mode to the tunnel, so it
    // has to be called second.
    void setGlobalMode(bool global) override;
    QCoro::Task<> pushRoutingMode() override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    VpnController &m_vpn;
};

// The language of the locale model, switched by the language switch.
class SwitchLanguageChoice final : public LanguageChoice
{
public:
    // Reading and switching go to different services, so both are needed.
    SwitchLanguageChoice(LanguageSwitch &language, LocaleModel &locale) : m_switch(language), m_locale(locale) {}
    QString language() const override;
    void changeLanguage(const QString &code, std::function<void(const QString &)> onSwitched) override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    LanguageSwitch &m_switch;
    LocaleModel &m_locale;
};

// The country settings, their public-address lookup and the tunnel's state.
class SettingsCountryChoice final : public CountryChoiceControl
{
public:
    SettingsCountryChoice(CountrySettings &countries, CountryDetector &detector, VpnController &vpn,
                          LocaleModel &locale)
        : m_countries(countries), m_detector(detector), m_vpn(vpn), m_locale(locale)
    {
    }
    QString country() const override;
    bool isAutoCountry() const override;
    void setAutoCountry(bool automatic) override;
    void detectCountry() override;
    void setCountry(const QString &code) override;
    bool tunnelOn() const override;
    // Gives several connections where the other adapters give one, since the country shown depends
    // on several sources. A caller that wants to stop listening early has to drop each of them.
    QList<QMetaObject::Connection> onChanged(QObject *context, std::function<void()> listener) override;

private:
    CountrySettings &m_countries;
    CountryDetector &m_detector;
    VpnController &m_vpn;
    // Country names are written in the current language, so a language change must reach the
    // onChanged() listeners too.
    LocaleModel &m_locale;
};

// The system's country names.
class SystemCountryNames final : public CountryNameSource
{
public:
    explicit SystemCountryNames(const CountryNames &names) : m_names(names) {}
    QString nameOf(const QString &code, const QString &lang) const override;
    QList<QPair<QString, QString>> countries(const QString &lang) const override;

private:
    const CountryNames &m_names;
};

// "routeModePopupCount" against the configured display limit.
class RouteModePopupCounter final : public PopupCounter
{
public:
    // The count is writable state and the limit is configuration, hence the const on the second
    // reference. This class only supplies the two numbers; comparing them is left to the caller.
    RouteModePopupCounter(PreferenceStore &preferences, const ConfigValues &config)
        : m_preferences(preferences), m_config(config)
    {
    }
    int shownCount() const override;
    void saveShownCount(int count) override;
    int displayLimit() const override;

private:
    PreferenceStore &m_preferences;
    const ConfigValues &m_config;
};

// The settings pages' popups, snack bar and ways on.
class DialogSettingsPrompts final : public SettingsPrompts
{
public:
    DialogSettingsPrompts(DialogHost &dialogs, SnackBarHost &snackBar, ActionDispatcher &actions,
                          TourRequests &tours, const Translator &texts)
        : m_dialogs(dialogs), m_snackBar(snackBar), m_actions(actions), m_tours(tours), m_texts(texts)
    {
    }
    // The callback is taken by value because the popup stays open long after the call: a by-value
    // parameter lives in the coroutine's frame, while a reference could outlast what it names.
    QCoro::Task<> explainRoutingMode(bool notShowAgain, std::function<void(bool)> onNotShowAgain) override;
    void explainCountryWhileConnected() override;
    void showSnackBar(const QString &text) override;
    void dispatchAction(const QString &name) override;
    void showPageTour(const QString &page) override;

private:
    DialogHost &m_dialogs;
    SnackBarHost &m_snackBar;
    ActionDispatcher &m_actions;
    TourRequests &m_tours;
    const Translator &m_texts;
};

// Passes the pages' events on to the analytics service.
class AnalyticsSettingsEvents final : public SettingsEvents
{
public:
    explicit AnalyticsSettingsEvents(AnalyticsService &analytics) : m_analytics(analytics) {}
    // The default is repeated from the interface because C++ takes default arguments from the
    // static type of the call, not from the overridden method.
    void logEvent(const QString &name, const QVariantMap &parameters = {}) override;

private:
    AnalyticsService &m_analytics;
};

// The settings, languages and country pages over the client's services.
class SettingsPages final : public SettingsPageMaker
{
public:
    // Groups the services so that the constructor takes one argument with named fields. As
    // references they cannot be left unset, and in a brace list without names they are filled in
    // the order declared here.
    struct Services
    {
        VpnController &vpn;
        LanguageSwitch &language;
        LocaleModel &locale;
        CountrySettings &countries;
        CountryDetector &detector;
        const CountryNames &countryNames;
        const CountryFlagFiles &flags;
        PreferenceStore &preferences;
        DialogHost &dialogs;
        SnackBarHost &snackBar;
        ActionDispatcher &actions;
        AnalyticsService &analytics;
        TourRequests &tours;
        const ConfigValues &config;
    };

    // Passing by value copies references only, never a service.
    explicit SettingsPages(Services services);

    const SettingsPagePorts *ports() const override { return &m_ports; }

private:
    // Members are initialised in the order declared, so this one comes before m_prompts, which
    // needs a translator.
    const Translator &m_texts;
    const CountryFlagFiles &m_flags;
    VpnRoutingMode m_routing;
    SwitchLanguageChoice m_language;
    SettingsCountryChoice m_country;
    SystemCountryNames m_names;
    RouteModePopupCounter m_routeModePopups;
    DialogSettingsPrompts m_prompts;
    AnalyticsSettingsEvents m_events;
    // Stays last: the adapters above must exist before references to them are used, and they are
    // destroyed after it. The const also matters because assigning to a tuple of references would
    // assign to the objects referred to.
    const SettingsPagePorts m_ports;
};

} // namespace vx
