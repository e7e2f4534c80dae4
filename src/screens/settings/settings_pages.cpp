/*
 * Connects the settings pages' ports to the services of the application. Most adapters just
 * forward a call, turn a service's signal into a listener, or start a service's coroutine without
 * waiting for it. The popups are built here from translation keys, so the pages need to know
 * nothing of dialogs. The constructor at the end creates one set of adapters and bundles them as
 * the ports, which pages hold by reference, so this object must outlive the pages.
 */
#include "screens/settings/settings_pages.h"

#include "api/country_settings.h"
#include "config/language_switch.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/remote_config.h"
#include "core/theme_flavor.h"
#include "platform/analytics_service.h"
#include "platform/country_names.h"
#include "platform/preference_store.h"
#include "ui/action_dispatcher.h"
#include "ui/dialog_host.h"
#include "ui/material_icons.h"
#include "ui/snack_bar_host.h"
#include "ui/tour_overlay.h"
#include "vpn/country_detection.h"
#include "vpn/vpn_controller.h"

#include <QColor>

namespace vx {

namespace {

// The yellow of the settings pages' explaining popups.
constexpr QRgb kExplainColor = kPopupWarningInk;

// Takes translation keys, not finished texts, and translates them at once: a popup keeps the
// language in force when it was built. The request is returned unopened so that a caller can add
// options first, as the routing popup does with its checkbox.
DialogRequest explainingPopup(const Translator &texts, const char *title, const char *message)
{
    DialogRequest request;
    request.options = {
        {QStringLiteral("header"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                                               {QStringLiteral("codePoint"), icon::kInfo},
                                               {QStringLiteral("size"), 60},
                                               {QStringLiteral("color"), QColor::fromRgba(kExplainColor)}}},
        {QStringLiteral("title"), texts.translate(QString::fromLatin1(title))},
        {QStringLiteral("titleColor"), QColor::fromRgba(kExplainColor)},
        {QStringLiteral("lines"), QStringList{texts.translate(QString::fromLatin1(message))}},
        {QStringLiteral("dismissLabel"), texts.translate(QStringLiteral("confirm"))},
    };
    return request;
}

} // namespace

bool VpnRoutingMode::globalMode() const
{
    return m_vpn.globalMode();
}

void VpnRoutingMode::setGlobalMode(bool global)
{
    m_vpn.setGlobalMode(global);
}

QCoro::Task<> VpnRoutingMode::pushRoutingMode()
{
    // Awaited rather than detached, because switchRoutingMode logs its event only after this task
    // completes.
    co_await m_vpn.pushRoutingMode(true);
}

QMetaObject::Connection VpnRoutingMode::onChanged(QObject *context, std::function<void()> listener)
{
    // The context ties the connection to the page: Qt drops it when that object is destroyed, so
    // the listener can't run on a dead page.
    return QObject::connect(&m_vpn, &VpnController::changed, context, std::move(listener));
}

QString SwitchLanguageChoice::language() const
{
    return m_locale.language();
}

void SwitchLanguageChoice::changeLanguage(const QString &code, std::function<void(const QString &)> onSwitched)
{
    // Switching and reading use different objects: m_switch carries out the change, while the
    // current language and the change signal come from m_locale.
    m_switch.changeLanguage(code, onSwitched);
}

QMetaObject::Connection SwitchLanguageChoice::onChanged(QObject *context, std::function<void()> listener)
{
    return QObject::connect(&m_locale, &LocaleModel::changed, context, std::move(listener));
}

QString SettingsCountryChoice::country() const
{
    // The manual country is returned in automatic mode as well; callers that need the difference
    // ask isAutoCountry.
    return m_countries.manualCountry();
}

bool SettingsCountryChoice::isAutoCountry() const
{
    return m_countries.isAutoCountry();
}

void SettingsCountryChoice::setAutoCountry(bool automatic)
{
    m_countries.setAutoCountry(automatic);
}

void SettingsCountryChoice::detectCountry()
{
    // Returns before the lookup has finished, so a caller can't read the detected country right
    // after this call.
    startDetached(m_detector.detectCountryByIp());
}

void SettingsCountryChoice::setCountry(const QString &code)
{
    m_countries.setManualCountry(code);
}

bool SettingsCountryChoice::tunnelOn() const
{
    return m_vpn.tunneled();
}

QList<QMetaObject::Connection> SettingsCountryChoice::onChanged(QObject *context, std::function<void()> listener)
{
    // The listener is copied into each connection; moving it into the first would leave the others
    // with an empty function. The tunnel and the language are watched along with the country
    // because tunnelOn and the country's displayed name depend on them. The caller has to track
    // all three connections.
    return {QObject::connect(&m_countries, &CountrySettings::changed, context, listener),
            QObject::connect(&m_vpn, &VpnController::changed, context, listener),
            QObject::connect(&m_locale, &LocaleModel::changed, context, listener)};
}

QString SystemCountryNames::nameOf(const QString &code, const QString &lang) const
{
    return m_names.nameOf(code, lang);
}

QList<QPair<QString, QString>> SystemCountryNames::countries(const QString &lang) const
{
    return m_names.countries(lang);
}

int RouteModePopupCounter::shownCount() const
{
    return int(m_preferences.value(pref::routeModePopupCount));
}

void RouteModePopupCounter::saveShownCount(int count)
{
    // The write is detached, so the value may not be stored yet when this returns;
    // SettingsPageState keeps its own count and doesn't depend on reading it back.
    startDetached(m_preferences.set(pref::routeModePopupCount, count));
}

int RouteModePopupCounter::displayLimit() const
{
    // Worked out from the configuration on each call, so a limit that changes there applies from
    // the next check.
    return popupDisplayLimit(m_config);
}

QCoro::Task<> DialogSettingsPrompts::explainRoutingMode(bool notShowAgain, std::function<void(bool)> onNotShowAgain)
{
    DialogRequest request = explainingPopup(m_texts, trKey("routing_mode_title"), trKey("routing_mode_body"));
    // The box starts from the caller's value, so a tick made earlier in the same visit shows
    // again.
    request.options.insert(QStringLiteral("checkboxValue"), notShowAgain);
    request.options.insert(QStringLiteral("checkboxLabel"), m_texts.translate(QStringLiteral("not_show_again")));
    // Reports the box while the popup is open; the caller needs the last value as soon as the wait
    // below ends.
    request.onCheckboxChanged = std::move(onNotShowAgain);
    // Waits for the dialog, since the caller counts the popup only after this task completes.
    co_await m_dialogs.show(std::move(request));
}

void DialogSettingsPrompts::explainCountryWhileConnected()
{
    // Opened without waiting, as nothing in the country page depends on when this popup closes.
    m_dialogs.open(explainingPopup(m_texts, trKey("country_fetch_failed"), trKey("country_vpn_connected")));
}

void DialogSettingsPrompts::showSnackBar(const QString &text)
{
    m_snackBar.show(text);
}

void DialogSettingsPrompts::dispatchAction(const QString &name)
{
    m_actions.dispatchAction(name);
}

void DialogSettingsPrompts::showPageTour(const QString &page)
{
    m_tours.requestPageTour(page);
}

void AnalyticsSettingsEvents::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

// The locale service is passed to several adapters: as the translator for texts, and as the source
// of language changes for the language and country ports. The tunnel controller is likewise shared
// by the routing and country ports, so a change of the tunnel reaches listeners of both.
SettingsPages::SettingsPages(Services services)
    : m_texts(services.locale),
      m_flags(services.flags),
      m_routing(services.vpn),
      m_language(services.language, services.locale),
      m_country(services.countries, services.detector, services.vpn, services.locale),
      m_names(services.countryNames),
      m_routeModePopups(services.preferences, services.config),
      m_prompts(services.dialogs, services.snackBar, services.actions, services.tours, services.locale),
      m_events(services.analytics),
      m_ports(m_routing, m_language, m_country, m_names, m_routeModePopups, m_prompts, m_events, m_flags, m_texts)
{
}

} // namespace vx
