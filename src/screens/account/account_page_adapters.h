#pragma once

#include "screens/account/account_page_ports.h"
#include "ui/account_required_dialog.h"
#include "core/launch_params.h"
#include "screens/account/redeem_code_page_state.h"
#include "screens/account/register_page_state.h"

namespace vx {

class AccessModel;
class AnalyticsService;
class AppRouter;
class ConfigLoader;
class CountryDetector;
class CountrySettings;
class DialogHost;
class InterstitialAds;
class NodeService;
class PreferenceStore;
class StoreModel;
class TourRequests;
class UpdateChecks;

// The dialog view of the account deletion's typed-phrase confirmation.
inline constexpr auto kDeleteAccountDialogView = "qrc:/Velmorix/screens/account/DeleteAccountDialog.qml";

// The account pages' navigation on the app's router.
class RouterAccountNavigation final : public AccountNavigation
{
public:
    explicit RouterAccountNavigation(AppRouter &router) : m_router(router) {}
    void openRoute(RouteId route, const QVariantMap &args) override;
    void back() override;
    void closeThrough(const QString &prev) override;
    bool hasPage(RouteId route) const override;
    void goHome() override;

private:
    AppRouter &m_router;
};

// The signed-in account pages' dialogs on the app's dialog host.
class DialogAccountDialogs final : public AccountDialogs
{
public:
    DialogAccountDialogs(DialogHost &dialogs, AppRouter &router, TourRequests &tours, const Translator &texts)
        : m_dialogs(dialogs), m_tours(tours), m_prompt(dialogs, router, texts)
    {
    }
    QCoro::Task<> showSuccess(QString title, QString message, bool checkIcon) override;
    void showError(const QString &title, const QString &message) override;
    QCoro::Task<bool> confirmDeletion(QObject *page) override;
    void promptAccountRequired(bool replace) override;
    void showPageTour(const QString &page) override;

private:
    DialogHost &m_dialogs;
    TourRequests &m_tours;
    AccountRequiredPrompt m_prompt;
};

// Store credit through the store model.
class ModelCreditRedemption final : public CreditRedemption
{
public:
    explicit ModelCreditRedemption(StoreModel &store) : m_store(store) {}
    QCoro::Task<StoreResult> redeemStoreCredit(QString code) override;

private:
    StoreModel &m_store;
};

// The account pages' popups on the app's dialog host.
class DialogAccountNotices final : public AccountNotices
{
public:
    DialogAccountNotices(DialogHost &dialogs, const Translator &texts) : m_dialogs(dialogs), m_texts(texts) {}
    void showFailure(const QString &titleKey, const QString &message) override;
    void showMessage(const QString &titleKey, const QString &message) override;
    QCoro::Task<> showSuccess(QString titleKey, QString message) override;
    int showBusy() override;
    void closeBusy(int handle) override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

// The launch parameters of the app's start and of the clipboard's launch link. The clipboard
// is read here only, and its text is never logged.
class ClipboardRegistrationLaunch final : public RegistrationLaunch
{
public:
    explicit ClipboardRegistrationLaunch(ClipboardLaunchParams &clipboard) : m_clipboard(clipboard) {}
    QCoro::Task<QMap<QString, QString>> loadLaunchParameters() override;

private:
    ClipboardLaunchParams &m_clipboard;
};

// What follows a sign-in on the account pages, over the services: reloads of the configuration,
// the accesses and the node list, events, the home notices and the country detection.
class ServiceAccountFollowUp final : public AccountFollowUp
{
public:
    struct Services
    {
        ConfigLoader &config;
        AccessModel &access;
        NodeService &nodes;
        AnalyticsService &analytics;
        PreferenceStore &preferences;
        CountrySettings &countries;
        CountryDetector &countryDetector;
        InterstitialAds &adverts;
        UpdateChecks &updates;
    };

    explicit ServiceAccountFollowUp(Services services) : m_s(services) {}

    QCoro::Task<> refreshConfig() override;
    QCoro::Task<> refreshConfigAndAccesses(QString token) override;
    void refreshNodes() override;
    void clearNodeSelection() override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;
    void showHomeNoticesAgain() override;
    std::optional<qint64> lastCountryCheck() const override;
    bool countryKnown() const override;
    void detectCountry() override;
    void showInterstitialAd(const QString &event) override;
    void checkForUpdateQuietly() override;

private:
    Services m_s;
};

} // namespace vx
