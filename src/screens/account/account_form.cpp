/*
 * Works out what the account forms offer and show: e-mail domains to complete an address, the
 * countries for a phone number with their order and names, and the value a phone field starts
 * with. The free functions read the configuration at each call and tell an absent key, which is a
 * null string, from one set to an empty text. The country model builds on them: a new language or
 * search text rebuilds it in one reset, first the full sorted list and then the rows that match
 * the search. Phone values travel as maps of phone, dialCode and isoCode.
 */
#include "screens/account/account_form.h"

#include "ui/dial_codes.h"
#include "core/qml_instances.h"
#include "core/remote_config.h"

#include <QLocale>
#include <QQmlEngine>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace vx {

namespace {

const QStringList kDefaultMailDomains{QStringLiteral("@gmail.com"), QStringLiteral("@outlook.com"),
                                      QStringLiteral("@yahoo.com"), QStringLiteral("@icloud.com"),
                                      QStringLiteral("@qq.com")};
// Used only when the selectable list is empty and no priority is configured either.
const QStringList kDefaultPriority{QStringLiteral("CN"), QStringLiteral("HK"), QStringLiteral("TW"),
                                   QStringLiteral("JP"), QStringLiteral("US"), QStringLiteral("KR"),
                                   QStringLiteral("GB"), QStringLiteral("AU"), QStringLiteral("CA")};

// Blank items are dropped and order and duplicates kept: " cn||hk" gives CN, HK.
QStringList upperList(const QString &value)
{
    QStringList list;
    for (const QString &item : value.toUpper().split(QLatin1Char('|'))) {
        const QString code = item.trimmed();
        if (!code.isEmpty())
            list << code;
    }
    return list;
}

// An ICU locale name from the app's language code.
QByteArray icuLanguage(const QString &language)
{
    QString code = language.toLower();
    code.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Three old language codes are replaced by their present ones. Only the first two letters
    // change, so "iw-IL" becomes "he_il"; the underscore in the test keeps longer codes such as
    // "inh" out.
    if (code == QLatin1String("iw") || code.startsWith(QLatin1String("iw_")))
        code.replace(0, 2, QStringLiteral("he"));
    else if (code == QLatin1String("in") || code.startsWith(QLatin1String("in_")))
        code.replace(0, 2, QStringLiteral("id"));
    else if (code == QLatin1String("ji"))
        code = QStringLiteral("yi");
    // Gives the script its usual capital again after the lowercasing above; "zh-Hant" ends as
    // "zh_Hant".
    if (code == QLatin1String("zh_hans"))
        code = QStringLiteral("zh_Hans");
    else if (code == QLatin1String("zh_hant"))
        code = QStringLiteral("zh_Hant");
    return code.toLatin1();
}

} // namespace

QStringList emailDomainSuggestions(const ConfigValues &config)
{
    const QString configured = config.value(QString::fromLatin1(kEmailWhitelistKey));
    if (configured.isNull())
        return kDefaultMailDomains;
    // The setting may be written as a pattern: "@(a.com|b.com)" loses its "@(" and ")" and gives
    // "@a.com" and "@b.com". Each item gets its "@" back below.
    QString cleaned = configured.toLower();
    cleaned.remove(QStringLiteral("@("));
    cleaned.remove(QLatin1Char(')'));
    QStringList domains;
    for (const QString &item : cleaned.split(QLatin1Char('|'))) {
        const QString domain = QLatin1Char('@') + item;
        if (!domains.contains(domain))
            domains << domain;
    }
    return domains;
}

QStringList matchEmailDomains(const ConfigValues &config, const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return {};
    // The typed part keeps its "@", so it matches a domain from the start: with the default list
    // "ann@o" offers "@outlook.com", and "ann@" offers all five. A domain typed in full is no
    // longer offered.
    const QString typed = text.mid(at).toLower();
    QStringList options;
    for (const QString &domain : emailDomainSuggestions(config)) {
        const QString lower = domain.toLower();
        if (lower.contains(typed) && lower != typed)
            options << domain;
    }
    return options;
}

QStringList selectableCountries(const ConfigValues &config)
{
    // An absent key allows CN alone. A key that is set but holds no codes gives an empty list,
    // which the callers take as no restriction.
    const QString configured = config.value(QString::fromLatin1(kPhoneCountriesKey));
    const QStringList list = upperList(configured.isNull() ? QStringLiteral("CN") : configured);
    return list;
}

QStringList countryPriority(const ConfigValues &config)
{
    // A restricted list also sets the order; the priority key is read only without one.
    const QStringList selectable = selectableCountries(config);
    if (!selectable.isEmpty())
        return selectable;
    const QString configured = config.value(QString::fromLatin1(kPhoneCountriesPriorityKey));
    return configured.isNull() ? kDefaultPriority : upperList(configured);
}

QString countryDisplayName(const QString &isoCode, const QString &language)
{
    // The locale copies the text it is given, so the temporary byte array may go at the end of the
    // statement.
    const icu::Locale region("", isoCode.toUpper().toLatin1().constData());
    const icu::Locale display(icuLanguage(language).constData());
    icu::UnicodeString name;
    region.getDisplayCountry(display, name);
    // The ICU buffer need not end in a zero, so its length is passed along.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(name.getBuffer()), name.length());
    return text.isEmpty() ? isoCode.toUpper() : text;
}

// Maps withdrawn country codes to their successors, such as ZR to CD; other codes come back in
// upper case.
QString currentRegionCode(const QString &isoCode)
{
    static const QHash<QString, QString> replaced{{QStringLiteral("BU"), QStringLiteral("MM")},
                                                  {QStringLiteral("DD"), QStringLiteral("DE")},
                                                  {QStringLiteral("FX"), QStringLiteral("FR")},
                                                  {QStringLiteral("TP"), QStringLiteral("TL")},
                                                  {QStringLiteral("YD"), QStringLiteral("YE")},
                                                  {QStringLiteral("ZR"), QStringLiteral("CD")}};
    const QString upper = isoCode.toUpper();
    return replaced.value(upper, upper);
}

PhoneNumberValue startingPhoneValue(const ConfigValues &config, const std::optional<PhoneNumberValue> &fromRoute,
                                    const QString &systemCountry)
{
    const QStringList selectable = selectableCountries(config);
    if (fromRoute) {
        // A number from the route is kept whole if its country may be chosen. Otherwise the number
        // is dropped and the first selectable country takes its place: with "CN|HK" a US number
        // becomes an empty one for CN.
        if (selectable.isEmpty() || selectable.contains(fromRoute->isoCode.toUpper()))
            return *fromRoute;
        const QString first = selectable.first();
        return PhoneNumberValue{QString(), dialCodeForIsoCode(first).value_or(QString()), first};
    }
    const QString configured = config.value(QString::fromLatin1(kDefaultIsoCodeKey));
    // The system's country counts only when no default is configured. A country without a known
    // dial code starts with an empty one.
    const QString iso = configured.isNull() ? currentRegionCode(systemCountry) : configured.toUpper();
    return PhoneNumberValue{QString(), dialCodeForIsoCode(iso).value_or(QString()), iso};
}

QVariantMap phoneFieldValue(const PhoneNumberValue &value)
{
    return {{QStringLiteral("phone"), value.phone},
            {QStringLiteral("dialCode"), value.dialCode},
            {QStringLiteral("isoCode"), value.isoCode}};
}

QString phoneFieldAccountName(const QVariantMap &phone)
{
    QString number = phone.value(QStringLiteral("phone")).toString();
    // Only one leading plus is removed; a map without a number gives an empty name.
    if (number.startsWith(QLatin1Char('+')))
        number.remove(0, 1);
    return number;
}

AccountForm::AccountForm(const ConfigValues &config, QObject *parent) : QObject(parent), m_config(config) {}

AccountForm *AccountForm::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<AccountForm>(engine, "AccountForm");
}

QString AccountForm::withDomain(const QString &text, const QString &domain) const
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return (at < 0 ? text : text.left(at)) + domain;
}

QString AccountForm::digitsOnly(const QString &text) const
{
    return digitsOf(text);
}

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // Compared with the ASCII digits because QChar::isDigit would also accept those of other
        // scripts. "+86 138-00" gives "8613800".
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

// Leaves the configuration unset; componentComplete looks it up once QML has set the properties.
PhoneCountryModel::PhoneCountryModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

PhoneCountryModel::PhoneCountryModel(const ConfigValues &config, QObject *parent)
    : QAbstractListModel(parent)
    , m_config(&config)
{
    rebuild();
}

void PhoneCountryModel::componentComplete()
{
    if (m_config)
        return;
    // Only the address is kept, so the form's configuration must outlive the model. If no form is
    // found, the model stays empty.
    if (const AccountForm *form = qmlInstanceOf<AccountForm>(qmlEngine(this), "AccountForm"))
        m_config = &form->config();
    rebuild();
}

void PhoneCountryModel::rebuild()
{
    // QML may set language or search before the configuration is known; the setters have stored
    // the value by then, and a later rebuild uses it.
    if (!m_config)
        return;
    beginResetModel();
    m_all.clear();
    const QStringList selectable = selectableCountries(*m_config);
    const QStringList known = phoneCountryCodes();
    QStringList codes;
    for (const QString &code : selectable.isEmpty() ? known : selectable) {
        // Configured codes missing from the known list are left out, and a repeated code gives one
        // row.
        if (known.contains(code) && !codes.contains(code))
            codes << code;
    }
    for (const QString &code : codes)
        m_all.append({code, countryDisplayName(code, m_language), dialCodeForIsoCode(code).value_or(QString())});
    const QStringList priority = countryPriority(*m_config);
    // Countries in the priority list come first, in its order, and the others follow by name. With
    // a restricted list the priority is that same list, so the rows keep the configured order.
    std::stable_sort(m_all.begin(), m_all.end(), [&priority](const Row &a, const Row &b) {
        const qsizetype pa = priority.indexOf(a.iso);
        const qsizetype pb = priority.indexOf(b.iso);
        if (pa >= 0 && pb < 0)
            return true;
        if (pb >= 0 && pa < 0)
            return false;
        if (pa >= 0 && pb >= 0)
            return pa < pb;
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    m_shown.clear();
    const QString needle = m_search.trimmed().toLower();
    for (const Row &row : m_all) {
        // Names and dial codes match on any part, the country code only as a whole: "cn" finds CN
        // by its code, while "c" does not.
        if (needle.isEmpty() || row.name.toLower().contains(needle) || row.iso.toLower() == needle
            || row.dialCode.contains(needle))
            m_shown.append(row);
    }
    endResetModel();
    Q_EMIT countChanged();
}

int PhoneCountryModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no rows beneath it.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant PhoneCountryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const Row &row = m_shown.at(index.row());
    switch (role) {
    case IsoCodeRole:
        return row.iso;
    case NameRole:
    case Qt::DisplayRole:
        return row.name;
    case DialCodeRole:
        return row.dialCode;
    case FlagRole:
        return flagOf(row.iso);
    default:
        return {};
    }
}

QHash<int, QByteArray> PhoneCountryModel::roleNames() const
{
    return {{IsoCodeRole, "isoCode"}, {NameRole, "name"}, {DialCodeRole, "dialCode"}, {FlagRole, "flag"}};
}

void PhoneCountryModel::setLanguage(const QString &language)
{
    if (language == m_language)
        return;
    // Names are translated during the rebuild, so the language must be stored first; the signal
    // follows when the rows are ready.
    m_language = language;
    rebuild();
    Q_EMIT languageChanged();
}

void PhoneCountryModel::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
    Q_EMIT searchChanged();
}

QString PhoneCountryModel::dialCodeOf(const QString &isoCode) const
{
    return dialCodeForIsoCode(isoCode).value_or(QString());
}

QString PhoneCountryModel::flagOf(const QString &isoCode) const
{
    const QString file = m_flags.fileFor(isoCode.toLower());
    // An absent flag gives an empty string rather than a URL without a path.
    return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
}

QString PhoneCountryModel::nameOf(const QString &isoCode) const
{
    return isoCode.isEmpty() ? QString() : countryDisplayName(isoCode, m_language);
}

QVariantMap PhoneCountryModel::phoneValue(const QString &isoCode, const QString &national) const
{
    const QString dial = dialCodeOf(isoCode);
    QString digits;
    for (const QChar c : national) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    // Without digits the number stays empty instead of holding a bare dial code. Otherwise
    // "138-00" becomes the dial code followed by "13800", leading zeros included if typed.
    return {{QStringLiteral("phone"), digits.isEmpty() ? QString() : dial + digits},
            {QStringLiteral("dialCode"), dial},
            {QStringLiteral("isoCode"), isoCode.toUpper()}};
}

QStringList PhoneCountryModel::isoCodes() const
{
    QStringList codes;
    // Reads the full list, so a running search does not shorten the result.
    for (const Row &row : m_all)
        codes << row.iso;
    return codes;
}

} // namespace vx
