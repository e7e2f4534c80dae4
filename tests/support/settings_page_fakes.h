#pragma once

#include "desktop/update_checks.h"
#include "screens/about/about_pages.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_ports.h"
#include "screens/share/share_pages.h"

namespace vx {
class CountryFlagFiles;
class LocaleModel;
class SnackBarHost;
}

namespace vx::test {

// What the settings, sharing and about views are shown with in view tests: states over fakes
// that change nothing outside.
class FakeSettingsScreens final : public SettingsPageMaker, public SharePageMaker, public AboutPageMaker
{
public:
    FakeSettingsScreens(LocaleModel &texts, SnackBarHost &snackBar, const CountryFlagFiles &flags);

    QObject *settingsPage(QObject *owner) override;
    QObject *languagesPage(QObject *owner) override;
    QObject *countryPage(QObject *owner) override;
    QObject *referAppPage(QObject *owner) override;
    QObject *aboutPage(const QVariantMap &args, QObject *owner) override;

private:
    struct Routing final : RoutingModeControl
    {
        bool global = true;
        bool globalMode() const override { return global; }
        void setGlobalMode(bool value) override { global = value; }
        QCoro::Task<> pushRoutingMode() override { co_return; }
        QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    };
    struct Language final : LanguageChoice
    {
        explicit Language(LocaleModel &texts) : texts(texts) {}
        LocaleModel &texts;
        QString language() const override;
        void changeLanguage(const QString &, std::function<void(const QString &)>) override {}
        QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    };
    struct Country final : CountryChoiceControl, CountryNameSource
    {
        QString country() const override { return QStringLiteral("DE"); }
        bool isAutoCountry() const override { return true; }
        void setAutoCountry(bool) override {}
        void detectCountry() override {}
        void setCountry(const QString &) override {}
        bool tunnelOn() const override { return false; }
        QList<QMetaObject::Connection> onChanged(QObject *, std::function<void()>) override { return {}; }
        QString nameOf(const QString &code, const QString &) const override { return code; }
        QList<QPair<QString, QString>> countries(const QString &) const override { return {{"DE", "DE"}}; }
    };
    struct Quiet final : PopupCounter, SettingsPrompts, SettingsEvents, UpdateChecks
    {
        int shownCount() const override { return 0; }
        void saveShownCount(int) override {}
        int displayLimit() const override { return 0; }
        QCoro::Task<> explainRoutingMode(bool, std::function<void(bool)>) override { co_return; }
        void explainCountryWhileConnected() override {}
        void showSnackBar(const QString &) override {}
        void dispatchAction(const QString &) override {}
        void logEvent(const QString &, const QVariantMap & = {}) override {}
        QCoro::Task<> checkForUpdate(UpdateCheckOptions) override { co_return; }
    };

    LocaleModel &m_texts;
    SnackBarHost &m_snackBar;
    const CountryFlagFiles &m_flags;
    Routing m_routing;
    Language m_language;
    Country m_country;
    Quiet m_quiet;
};

} // namespace vx::test
