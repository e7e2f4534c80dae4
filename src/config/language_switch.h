#pragma once

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class AnalyticsService;
class ConfigConsumers;
class ConfigLoader;
class LocaleModel;
class PreferenceStore;
class TelemetryAttributes;
class TranslationLoader;

// The user's language: the saved one at start, and the switch to another,
// which reloads everything that is language-bound.
class LanguageSwitch
{
public:
    LanguageSwitch(LocaleModel &locale, TranslationLoader &translations, ConfigLoader &config,
                   ConfigConsumers &consumers, PreferenceStore &preferences, AnalyticsService &analytics,
                   TelemetryAttributes &telemetry);

    // Takes the language saved as "langCode" when it is a supported one.
    void applySavedLanguage();
    // Switches to lang; onChanged gets the new language.
    void changeLanguage(const QString &lang, const std::function<void(const QString &)> &onChanged = {});

private:
    void announceLanguage();
    QCoro::Task<> refreshConfigForLanguage();

    LocaleModel &m_locale;
    TranslationLoader &m_translations;
    ConfigLoader &m_config;
    ConfigConsumers &m_consumers;
    PreferenceStore &m_preferences;
    AnalyticsService &m_analytics;
    TelemetryAttributes &m_telemetry;
};

} // namespace vx
