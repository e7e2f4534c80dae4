#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx {

class PreferenceStore;

// Preference keys of the country settings.
inline constexpr auto kPrefCountryCode = "countryCode";
inline constexpr auto kPrefLastCcc = "lastCCC";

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

// The user's country: the one chosen by hand, the one detected from the
// network, and whether the chosen one follows the detected one. Saved as
// "countryCode" ("<manual>_<detected>" or "<manual>_auto"), read at first use.
class CountrySettings : public QObject, public CountryChoice
{
    Q_OBJECT

public:
    explicit CountrySettings(PreferenceStore &preferences, QObject *parent = nullptr);

    QString manualCountry() override;
    QString detectedCountry() override;
    bool isAutoCountry() override;
    // The saved value split at "_", nullopt when nothing is saved.
    std::optional<QStringList> countryCodeParts() const;
    void setIsAutoCountry(bool automatic);
    // A new manual country makes the node lists of every language stale.
    void setManualCountry(const QString &code);
    void setDetectedCountry(const QString &code);
    void saveCountryCode();

    // Whether the IP-details lookup failed during this run.
    bool ipDetailsLookupFailed() const { return m_ipDetailsLookupFailed; }
    void setIpDetailsLookupFailed(bool failed) { m_ipDetailsLookupFailed = failed; }

Q_SIGNALS:
    // A country the analytics and telemetry records carry changed ("country",
    // "country_manual").
    void reportedCountryChanged(const QString &name, const QString &code);

private:
    void ensureLoaded();

    PreferenceStore &m_preferences;
    bool m_loaded = false;
    QString m_manualCountry;
    QString m_detectedCountry;
    bool m_autoCountry = true;
    bool m_ipDetailsLookupFailed = false;
};

} // namespace vx
