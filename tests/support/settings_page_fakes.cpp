#include "support/settings_page_fakes.h"

#include "core/locale_model.h"
#include "screens/about/about_page_state.h"
#include "screens/about/diagnostics_panel_state.h"
#include "screens/settings/country_page_state.h"
#include "screens/settings/languages_page_state.h"
#include "screens/settings/settings_page_state.h"
#include "screens/share/refer_app_page_state.h"

namespace vx::test {

void FakeDiagnosticsSources::notifyUserChanged()
{
    const auto subscribers = m_subscribers;
    for (const auto &[context, changed] : subscribers)
        if (context)
            changed();
}

QMetaObject::Connection FakeDiagnosticsSources::onUserChanged(QObject *context, std::function<void()> changed)
{
    m_subscribers.append({QPointer<QObject>(context), std::move(changed)});
    return {};
}

QCoro::Task<QStringList> FakeDiagnosticsSources::fetchNeedleHosts(QString page)
{
    if (!fetch)
        co_return QStringList{};
    co_return co_await fetch(std::move(page));
}

FakeSettingsScreens::FakeSettingsScreens(LocaleModel &texts, SnackBarHost &snackBar, const CountryFlagFiles &flags,
                                         FakeDiagnostics diagnostics)
    : m_texts(texts), m_snackBar(snackBar), m_flags(flags), m_diagnostics(diagnostics), m_language(texts)
{
}

DiagnosticsPanelState *FakeSettingsScreens::diagnosticsPanel(QObject *owner)
{
    return new DiagnosticsPanelState(m_diagnostics.sources, m_diagnostics.backend, m_diagnostics.dialogs, m_texts,
                                     owner);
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
    return new AboutPageState(m_quiet, [](const QString &) {}, [] { return false; }, m_texts, args, diagnosticsPanel(nullptr),
                              owner);
}

} // namespace vx::test
