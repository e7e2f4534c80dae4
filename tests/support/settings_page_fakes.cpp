#include "support/settings_page_fakes.h"

#include "core/locale_model.h"
#include "screens/about/about_page_state.h"
#include "screens/settings/country_page_state.h"
#include "screens/settings/languages_page_state.h"
#include "screens/settings/settings_page_state.h"
#include "screens/share/refer_app_page_state.h"

namespace vx::test {

FakeSettingsScreens::FakeSettingsScreens(LocaleModel &texts, SnackBarHost &snackBar, const CountryFlagFiles &flags)
    : m_texts(texts), m_snackBar(snackBar), m_flags(flags), m_language(texts)
{
}

QString FakeSettingsScreens::Language::language() const
{
    return texts.language();
}

QObject *FakeSettingsScreens::settingsPage(QObject *owner)
{
    return new SettingsPageState(
        SettingsPageState::Ports{m_routing, m_language, m_country, m_country, m_quiet, m_quiet, m_quiet, m_texts},
        owner);
}

QObject *FakeSettingsScreens::languagesPage(QObject *owner)
{
    return new LanguagesPageState(m_language, m_quiet, m_quiet, m_texts, owner);
}

QObject *FakeSettingsScreens::countryPage(QObject *owner)
{
    return new CountryPageState(m_country, m_country, m_flags, m_quiet, m_texts, owner);
}

QObject *FakeSettingsScreens::referAppPage(QObject *owner)
{
    return new ReferAppPageState([](const QString &) { return QStringLiteral("https://example.com/app"); },
                                 [](const QString &) {}, m_snackBar, m_texts, owner);
}

QObject *FakeSettingsScreens::aboutPage(const QVariantMap &args, QObject *owner)
{
    return new AboutPageState(m_quiet, [](const QString &) {}, [] { return false; }, m_texts, args, owner);
}

} // namespace vx::test
