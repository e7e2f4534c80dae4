/*
 * Keeps the app's language in step across the locale model, saved preference, analytics,
 * telemetry, translations and config. applySavedLanguage only sets and announces the language,
 * while changeLanguage also saves it and starts the reloads. Both set the locale model before
 * calling announceLanguage, which reads the language back from it.
 */
#include "config/language_switch.h"

#include "config/config_loader.h"
#include "config/translation_loader.h"
#include "core/async.h"
#include "core/locale_model.h"
#include "core/telemetry.h"
#include "core/telemetry_agent.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"

namespace vx {

namespace {

using namespace std::chrono_literals;


} // namespace

LanguageSwitch::LanguageSwitch(LocaleModel &locale, TranslationLoader &translations, ConfigLoader &config,
                               ConfigConsumers &consumers, PreferenceStore &preferences, AnalyticsService &analytics,
                               TelemetryAttributes &telemetry)
    : m_locale(locale)
    , m_translations(translations)
    , m_config(config)
    , m_consumers(consumers)
    , m_preferences(preferences)
    , m_analytics(analytics)
    , m_telemetry(telemetry)
{
}

void LanguageSwitch::announceLanguage()
{
    const QString name = QStringLiteral("lang_code");
    m_analytics.setDefaultEventParameters({{name, m_locale.language()}});
    m_telemetry.setAttributes({{name, m_locale.language()}});
}

void LanguageSwitch::applySavedLanguage()
{
    const QString saved = m_preferences.value(pref::langCode);
    // When the saved language is unsupported or already current, listeners are not notified, but
    // the current language is still announced below.
    if (LocaleModel::isSupportedLanguage(saved) && saved != m_locale.language()) {
        m_locale.setLanguage(saved);
        m_locale.notifyListeners();
    }
    announceLanguage();
}

void LanguageSwitch::changeLanguage(const QString &lang, const std::function<void(const QString &)> &onChanged)
{
    // A switch to the current language or to an unsupported one ends here, so onChanged is not
    // called either.
    if (lang == m_locale.language() || !LocaleModel::isSupportedLanguage(lang))
        return;
    beforeAppContextChange();
    m_locale.setLanguage(lang);
    announceLanguage();
    startDetached(m_preferences.set(pref::langCode, lang));
    afterAppContextChange();

    if (onChanged)
        onChanged(lang);
    m_locale.notifyListeners();

    // Both reloads run detached, so changeLanguage returns without waiting for them; listeners may
    // be notified again as each one finishes.
    startDetached(m_translations.loadTranslations(lang));
    startDetached(refreshConfigForLanguage());
    m_consumers.refreshRegionNames(lang);
}

QCoro::Task<> LanguageSwitch::refreshConfigForLanguage()
{
    RefreshConfigOptions options;
    options.maxAge = 60s;
    options.reapplyCached = true;
    co_await m_config.refreshConfig(options);
    m_locale.notifyListeners();
}

} // namespace vx
