/*
 * Keeps the manual country, the detected one and the automatic flag, saved together as one
 * preference text. The text is read on first use, and every setter loads it before changing
 * anything, as a later load would overwrite the change. Saves are started detached, so the signals
 * that follow do not wait for them.
 */
#include "api/country_settings.h"

#include "core/async.h"
#include "core/time_text.h"
#include "platform/preference_store.h"

namespace vx {

namespace {

// Within this time a repeated detection of the same country is not recorded again.
constexpr qint64 kSameCountryQuietMs = 3000;

} // namespace

CountrySettings::CountrySettings(PreferenceStore &preferences, ClockSource clock, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(std::move(clock))
{
}

void CountrySettings::ensureLoaded()
{
    if (m_loaded)
        return;
    // Set even when nothing is saved, so the preference is looked up once and the members then
    // keep their initial values.
    m_loaded = true;
    const std::optional<QString> saved = m_preferences.get(pref::countryCode);
    if (!saved)
        return;
    const QStringList parts = saved->split(QLatin1Char('_'));
    m_manualCountry = parts.value(0);
    const QString second = parts.size() > 1 ? parts.at(1) : QString();
    // "US_DE" gives manual US and detected DE; "US_auto" names no detected country, so US stands
    // in for it until a detection arrives.
    m_detectedCountry = second == QLatin1String("auto") ? m_manualCountry : second;
    m_autoCountry = parts.contains(QStringLiteral("auto"));
}

std::optional<QStringList> CountrySettings::countryCodeParts() const
{
    const std::optional<QString> saved = m_preferences.get(pref::countryCode);
    if (!saved)
        return std::nullopt;
    return saved->split(QLatin1Char('_'));
}

QString CountrySettings::manualCountry()
{
    ensureLoaded();
    return m_manualCountry;
}

QString CountrySettings::detectedCountry()
{
    ensureLoaded();
    return m_detectedCountry;
}

bool CountrySettings::isAutoCountry()
{
    ensureLoaded();
    return m_autoCountry;
}

// Changes the flag in memory alone: nothing is saved or signalled, but the next saveCountryCode()
// writes it.
void CountrySettings::setIsAutoCountry(bool automatic)
{
    ensureLoaded();
    m_autoCountry = automatic;
}

void CountrySettings::setAutoCountry(bool automatic)
{
    ensureLoaded();
    if (automatic == m_autoCountry)
        return;
    m_autoCountry = automatic;
    saveCountryCode();
    Q_EMIT reportedCountryChanged(QStringLiteral("country_manual"), QString());
    Q_EMIT changed();
}

void CountrySettings::saveCountryCode()
{
    ensureLoaded();
    const QString value = m_manualCountry + QLatin1Char('_')
                          + (m_autoCountry ? QStringLiteral("auto") : m_detectedCountry);
    startDetached(m_preferences.set(pref::countryCode, value));
}

void CountrySettings::setManualCountry(const QString &code)
{
    ensureLoaded();
    if (code == m_manualCountry)
        return;
    m_manualCountry = code;
    saveCountryCode();
    Q_EMIT reportedCountryChanged(QStringLiteral("country_manual"), code);
    Q_EMIT nodeListOutdated();
    Q_EMIT changed();
}

void CountrySettings::setDetectedCountry(const QString &code)
{
    ensureLoaded();
    const qint64 now = m_clock().toMSecsSinceEpoch();
    const qint64 last = m_preferences.value(pref::lastCcc);
    if (code != m_detectedCountry) {
        m_detectedCountry = code;
        // In automatic mode the saved text holds "auto" in place of the detected code, so a new
        // code would not alter it.
        if (!m_autoCountry)
            saveCountryCode();
        Q_EMIT reportedCountryChanged(QStringLiteral("country"), code);
        startDetached(m_preferences.set(pref::lastCcc, now));
        return;
    }
    // The same country again 3000 ms after the recorded time changes nothing; at 3001 ms the time
    // is renewed, without a signal.
    if (now - last <= kSameCountryQuietMs)
        return;
    startDetached(m_preferences.set(pref::lastCcc, now));
}

} // namespace vx
