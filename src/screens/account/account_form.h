#pragma once

#include "ui/route_pages.h"
#include "platform/country_flags.h"

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ConfigValues;

inline constexpr auto kEmailWhitelistKey = "email_whitelist";
inline constexpr auto kPhoneCountriesKey = "phone_countries";
inline constexpr auto kPhoneCountriesPriorityKey = "phone_countries_priority";
inline constexpr auto kDefaultIsoCodeKey = "default_iso_code";
inline constexpr int kPhoneFieldMaxLength = 15;

// The domains offered after the at sign, each with its leading at sign.
QStringList emailDomainSuggestions(const ConfigValues &config);
// The domains that complete what follows the first at sign of text; none before one is typed.
QStringList matchEmailDomains(const ConfigValues &config, const QString &text);
// The countries the phone field offers, upper case; the first is the fallback country.
QStringList selectableCountries(const ConfigValues &config);
// The countries that lead the list: the selectable ones when configured, else the priority list.
QStringList countryPriority(const ConfigValues &config);
// The country's name in the language ("zh_hans", "en", old codes like "iw" mapped).
QString countryDisplayName(const QString &isoCode, const QString &language);
// Old region codes of the system locale replaced by their current ones.
QString currentRegionCode(const QString &isoCode);
// The phone field's first value: the route's when its country may be chosen, else a value of
// the first selectable country, else the configured or the system's country.
PhoneNumberValue startingPhoneValue(const ConfigValues &config, const std::optional<PhoneNumberValue> &fromRoute,
                                    const QString &systemCountry);
// A number as the phone field holds it: {"phone", "dialCode", "isoCode"}.
QVariantMap phoneFieldValue(const PhoneNumberValue &value);
// The account name of the phone field's number: its international number without the plus.
QString phoneFieldAccountName(const QVariantMap &phone);
// The digits of text, in order; everything else dropped.
QString digitsOf(const QString &text);

// The helpers of the account forms, for the views, over the backend's configuration.
class AccountForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AccountForm(const ConfigValues &config, QObject *parent = nullptr);
    // QML gets the root's instance.
    static AccountForm *create(QQmlEngine *, QJSEngine *engine);

    const ConfigValues &config() const { return m_config; }

    Q_INVOKABLE QStringList domainOptions(const QString &text) const { return matchEmailDomains(m_config, text); }
    // The text before its first at sign followed by the chosen domain.
    Q_INVOKABLE QString withDomain(const QString &text, const QString &domain) const;
    Q_INVOKABLE QString lowerCase(const QString &text) const { return text.toLower(); }
    Q_INVOKABLE QString digitsOnly(const QString &text) const;
    Q_INVOKABLE int phoneMaxLength() const { return kPhoneFieldMaxLength; }

private:
    const ConfigValues &m_config;
};

// The phone field's country list: flag, localised name and dial code, in priority order,
// narrowed by a search text that matches the name, the ISO code or the dial code. Made by a view,
// it reads the configuration of its engine's account form once the view has set it up.
class PhoneCountryModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { IsoCodeRole = Qt::UserRole + 1, NameRole, DialCodeRole, FlagRole };

    explicit PhoneCountryModel(QObject *parent = nullptr);
    explicit PhoneCountryModel(const ConfigValues &config, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString language() const { return m_language; }
    void setLanguage(const QString &language);
    QString search() const { return m_search; }
    void setSearch(const QString &search);

    Q_INVOKABLE QString dialCodeOf(const QString &isoCode) const;
    Q_INVOKABLE QString flagOf(const QString &isoCode) const;
    Q_INVOKABLE QString nameOf(const QString &isoCode) const;
    // The phone value of a country and a national number: "+" dial code and digits.
    Q_INVOKABLE QVariantMap phoneValue(const QString &isoCode, const QString &national) const;
    Q_INVOKABLE QStringList isoCodes() const;

Q_SIGNALS:
    void languageChanged();
    void searchChanged();
    void countChanged();

private:
    struct Row
    {
        QString iso;
        QString name;
        QString dialCode;
    };
    void rebuild();

    // Null until the view's engine gave it.
    const ConfigValues *m_config = nullptr;
    CountryFlagFiles m_flags;
    QString m_language = QStringLiteral("en");
    QString m_search;
    QList<Row> m_all;
    QList<Row> m_shown;
};

} // namespace vx
