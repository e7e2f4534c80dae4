#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "core/time_text.h"
#include "core/storage_keys.h"

namespace vx {

class PreferenceStore;

// Preference keys of the country settings.

// The countries requests report.
class CountryChoice
{
public:
    virtual ~CountryChoice() = default;
    virtual QString manualCountry() = 0;
    virtual QString detectedCountry() = 0;
    // Whether the manual country follows the detected one.
    virtual bool isAutoCountry() = 0;
};

// The country settings as a country lookup sees them.
class DetectedCountryStore
{
public:
    virtual ~DetectedCountryStore() = default;
    virtual bool isAutoCountry() = 0;
    virtual void setDetectedCountry(const QString &code) = 0;
    virtual void setManualCountry(const QString &code) = 0;
    // Whether the IP-details lookup failed during this run.
    virtual bool ipDetailsLookupFailed() const = 0;
    virtual void setIpDetailsLookupFailed(bool failed) = 0;

    // A found country is the detected one, and the chosen one too while that follows it.
    void applyDetectedCountry(const QString &code)
    {
        setDetectedCountry(code);
        if (isAutoCountry())
            setManualCountry(code);
    }
};

// The user's country: the one chosen by hand, the one detected from the
// network, and whether the chosen one follows the detected one. Saved as
// "countryCode" ("<manual>_<detected>" or "<manual>_auto"), read at first use.
class CountrySettings : public QObject, public CountryChoice, public DetectedCountryStore
{
    Q_OBJECT

public:
    // The clock times the detected country's re-checks.
    CountrySettings(PreferenceStore &preferences, ClockSource clock, QObject *parent = nullptr);

    QString manualCountry() override;
    QString detectedCountry() override;
    bool isAutoCountry() override;
    // The saved value split at "_", nullopt when nothing is saved.
    std::optional<QStringList> countryCodeParts() const;
    void setIsAutoCountry(bool automatic);
    // Switches automatic mode and saves it; the manual country is reported again as unknown.
    // Nothing for the mode in force.
    void setAutoCountry(bool automatic);
    // A new manual country makes the node lists of every language stale.
    void setManualCountry(const QString &code) override;
    void setDetectedCountry(const QString &code) override;
    void saveCountryCode();

    bool ipDetailsLookupFailed() const override { return m_ipDetailsLookupFailed; }
    void setIpDetailsLookupFailed(bool failed) override { m_ipDetailsLookupFailed = failed; }

Q_SIGNALS:
    // The country in use or the mode changed.
    void changed();
    // A country the analytics and telemetry records carry changed ("country",
    // "country_manual").
    void reportedCountryChanged(const QString &name, const QString &code);
    // The manual country changed: the node list depends on it in every language.
    void nodeListOutdated();

private:
    void ensureLoaded();

    PreferenceStore &m_preferences;
    ClockSource m_clock;
    bool m_loaded = false;
    QString m_manualCountry;
    QString m_detectedCountry;
    bool m_autoCountry = true;
    bool m_ipDetailsLookupFailed = false;
};

} // namespace vx
