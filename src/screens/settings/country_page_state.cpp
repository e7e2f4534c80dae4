/*
 * Shows and changes the user's country through shared ports, keeping only the search text itself.
 * Choices are written to the country port, whose change signals are passed on as the page's own,
 * so views read the values again. The rows are computed anew on each read from the search text and
 * the current language.
 */
#include "screens/settings/country_page_state.h"

#include "platform/country_flags.h"
#include "screens/settings/settings_page_state.h"
#include "screens/settings/settings_ports.h"

namespace vx {

CountryPageState::CountryPageState(CountryChoiceControl &country, const CountryNameSource &names,
                                   const CountryFlagFiles &flags, SettingsPrompts &prompts, const Translator &texts,
                                   QObject *parent)
    : PageState(parent), m_country(country), m_names(names), m_flags(flags), m_prompts(prompts), m_texts(texts)
{
}

void CountryPageState::onStart()
{
    for (const QMetaObject::Connection &connection : m_country.onChanged(this, [this] {
             Q_EMIT changed();
             // The names follow the language.
             Q_EMIT searchChanged();
         }))
        trackConnection(connection);
    Q_EMIT changed();
}

bool CountryPageState::autoCountry() const
{
    return m_country.isAutoCountry();
}

QString CountryPageState::countryName() const
{
    return countryDisplayName(m_country, m_names, m_texts);
}

QString CountryPageState::country() const
{
    return m_country.country();
}

void CountryPageState::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT searchChanged();
}

QVariantList CountryPageState::countries() const
{
    const QString needle = m_search.trimmed();
    QVariantList rows;
    for (const auto &[code, name] : m_names.countries(m_texts.language())) {
        // A name matches on any part, a code only as a whole, both ignoring case: "de" finds
        // Sweden by its name and DE by its code, while "d" finds no country by its code. A blank
        // search keeps every row.
        if (!needle.isEmpty() && !name.contains(needle, Qt::CaseInsensitive)
            && code.compare(needle, Qt::CaseInsensitive) != 0)
            continue;
        rows << QVariantMap{{QStringLiteral("code"), code},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("flag"), m_flags.urlFor(QString::fromLatin1(kFlagAssetPrefix)
                                                                    + code.toLower() + QStringLiteral(".png"))}};
    }
    return rows;
}

void CountryPageState::setAutomatic(bool automatic)
{
    if (isDisposed())
        return;
    if (!automatic) {
        m_country.setAutoCountry(false);
        return;
    }
    // Checked before anything is stored, so a refusal leaves the mode as it was; the signal makes
    // a switch that has already moved read the unchanged value again.
    if (m_country.tunnelOn()) {
        // The switch stays off: the lookup would find the tunnel's country.
        Q_EMIT changed();
        m_prompts.explainCountryWhileConnected();
        return;
    }
    m_country.setAutoCountry(true);
    m_country.detectCountry();
}

void CountryPageState::pickCountry(const QString &code)
{
    if (isDisposed() || m_country.isAutoCountry())
        return;
    // Codes are stored in upper case, so "de" becomes "DE"; the flag file names above use lower
    // case instead.
    m_country.setCountry(code.toUpper());
}

} // namespace vx
