#pragma once

#include "app/dialog_host.h"
#include "screens/home/home_ports.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class AppRouter;

// The value the sign-in text button of a dialog closes with.
inline constexpr auto kLoginAnswer = "login";
// The yellow of warning headers and titles.
inline constexpr unsigned kWarningColor = 0xFFFBC02D;

DialogRequest buildAccountRequiredDialog();
DialogRequest buildGuestStatusDialog();
DialogRequest buildConnectionFailedDialog();
DialogRequest buildNoLocationDialog();
// The guest texts come first only when the account is not valid.
DialogRequest buildPlanExpiredDialog(bool accountValid);

// Where an answer of the account prompt, the guest-status dialog and the guest offer leads:
// true -> "code", "login" or "code" -> that route, anything else -> none.
std::optional<QString> accountRequiredRoute(const DialogHost::Result &answer);
// Where an answer of an upgrade prompt leads: true -> "store", "share" -> "share", else none.
std::optional<QString> upgradePromptRoute(const DialogHost::Result &answer);

// The home screen's dialogs over the app's dialog layer, with their answers routed through
// the router. A dialog opens only while the page that asked is there.
class HomeScreenDialogs final : public HomeDialogs
{
public:
    HomeScreenDialogs(DialogHost &dialogs, AppRouter &router);

    void showPlanExpired(bool accountValid) override;
    void showNoLocation(std::optional<QString> planType) override;
    void showConnectionFailed() override;
    void showFailure(const QString &message) override;
    void showGuestStatus() override;
    void promptAccountRequired(bool replace) override;
    void offerGuestMode(bool connectAfterwards) override;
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
};

} // namespace vx
