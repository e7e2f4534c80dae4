#pragma once

#include "ui/account_required_dialog.h"
#include "ui/adverts_host.h"
#include "ui/dialog_host.h"
#include "core/async.h"
#include "screens/home/guest_mode.h"
#include "screens/home/home_ports.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;
class AppRouter;
class SnackBarHost;
class TourRequests;

// The yellow of warning headers and titles.
inline constexpr unsigned kWarningColor = kPopupWarningInk;

DialogRequest buildGuestStatusDialog(const Translator &texts);
DialogRequest buildConnectionFailedDialog(const Translator &texts);
DialogRequest buildNoLocationDialog(const Translator &texts);
// The guest texts come first only when the account is not valid.
DialogRequest buildPlanExpiredDialog(const Translator &texts, bool accountValid);

// The configured home popup: its text (HTML allowed) under the notice title, a button that goes
// to its link when linkOpens, and the "not show again" box.
DialogRequest buildHomePopup(const Translator &texts, const QString &text, bool linkOpens, bool notShowAgain);

// The guest dialogs. The trial offer closes with "guest", "login" or "code"; the failure
// dialog's buttons lead like the account prompt's.
DialogRequest buildGuestTrialDialog();
DialogRequest buildGuestModeFailedDialog(const Translator &texts, const QString &message);
// message: the configured text, or the translation when the configuration has none.
DialogRequest buildGuestModeSuccessDialog(const Translator &texts, const QString &message);
DialogRequest buildGuestModeOffDialog(const Translator &texts, const ConfigValues &config);
// The view of the guest trial offer.
inline constexpr auto kGuestTrialDialogView = "qrc:/Velmorix/screens/home/GuestTrialDialog.qml";

// After the node reload that follows a guest sign-in: with no selection and no region test
// running, the first region of the enabled "free" nodes is tested and selected silently.
QCoro::Task<> selectFirstFreeRegion(HomeNodes &nodes);

// Where an answer of an upgrade prompt leads: true -> "store", "share" -> "share", else none.
std::optional<QString> upgradePromptRoute(const DialogHost::Result &answer);

// The guest mode's dialogs over the app's dialog layer. Answers come back as the route they
// lead to ("login", "code"), "guest" for the trial, or "" for a dialog closed otherwise.
class HomeGuestDialogs final : public GuestDialogs
{
public:
    HomeGuestDialogs(DialogHost &dialogs, const Translator &texts, const ConfigValues &config)
        : m_dialogs(dialogs), m_texts(texts), m_config(config)
    {
    }
    int showBusy() override;
    void closeBusy(int handle) override;
    QCoro::Task<QString> offerTrial() override;
    QCoro::Task<QString> promptAccount() override;
    QCoro::Task<QString> showGuestStatus() override;
    QCoro::Task<> showGuestModeOff() override;
    QCoro::Task<> showGuestSuccess(QString message) override;
    QCoro::Task<QString> showGuestFailed(QString message) override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
    const ConfigValues &m_config;
};

// The home screen's dialogs over the app's dialog layer, with their answers routed through
// the router, and its navigation and adverts. A dialog opens only while the page that asked is there.
class HomeScreenDialogs final : public HomeDialogs, public HomeNavigation, public HomeAdverts
{
public:
    // sleep: how the account prompt waits out its time before it takes the calling page away.
    HomeScreenDialogs(DialogHost &dialogs, AppRouter &router, HomeGuestOffer &guest, InterstitialAds &adverts,
                      const Translator &texts, TourRequests &tours, SnackBarHost &snackBar, Sleep sleep = &sleepFor);

    void showPlanExpired(bool accountValid) override;
    void showNoLocation(std::optional<QString> planType) override;
    void showConnectionFailed() override;
    void showFailure(const QString &message) override;
    void showGuestStatus() override;
    void promptAccountRequired(bool replace) override;
    void offerGuestMode(bool connectAfterwards) override;
    QCoro::Task<std::optional<QString>> askPlanExpired(bool accountValid) override;
    QCoro::Task<bool> showHomePopup(QString text, bool linkOpens, bool notShowAgain,
                                    std::function<void(bool)> onNotShowAgain) override;
    bool homePopupOpen() const override;
    void showPageTour(const QString &page) override;
    void showExpiryNotice(int days) override;
    void showInterstitialAd(const QString &event) override;
    void openTopSitesOnConnect() override;
    void dispatchAction(const QString &route, const QVariantMap &params = {}) override;

    // The prompt itself; with replace, a close that leads nowhere takes the calling page away,
    // no sooner than 350 ms after the call, and only while that page is still on top.
    QCoro::Task<> runAccountPrompt(bool replace);

private:
    void navigate(const QString &route, const QVariantMap &params, bool replace);

    DialogHost &m_dialogs;
    AppRouter &m_router;
    HomeGuestOffer &m_guest;
    InterstitialAds &m_adverts;
    const Translator &m_texts;
    TourRequests &m_tours;
    SnackBarHost &m_snackBar;
    Sleep m_sleep;
    // The home popup's dialog, 0 when none was opened.
    int m_homePopup = 0;
};

} // namespace vx
