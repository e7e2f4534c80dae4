#pragma once

#include "ui/dialog_host.h"
#include "vpn/network_repair.h"
#include "vpn/region_selection.h"

#include <functional>

namespace vx {

class AppRouter;

// The region test's popups: the upgrade offers, the progress dialog with its cancel button
// and the no-server popup.
DialogRequest buildRegionUpsellPopup(const Translator &texts, UpsellOffer offer, const QString &planType);
DialogRequest buildRegionTestDialog(const Translator &texts);
DialogRequest buildRegionNoServerPopup(const Translator &texts);
// The repair's prompt (its one button closes it with true) and its success popup.
DialogRequest buildRepairNetworkPrompt(const Translator &texts);
DialogRequest buildRepairSuccessDialog(const Translator &texts);

// A region test drawn with the app's dialogs; the upgrade offers lead to the store or sharing.
class DialogRegionTestUi final : public RegionTestUi
{
public:
    DialogRegionTestUi(DialogHost &dialogs, AppRouter &router, const Translator &texts,
                       std::function<void()> refreshTray);
    void showUpsell(UpsellOffer offer, const QString &planType) override;
    int openTestDialog(std::function<void()> onCancel) override;
    void closeTestDialog(int handle) override;
    void leaveRegionPage() override;
    void showNoServer() override;
    void refreshTrayMenu() override;

private:
    DialogHost &m_dialogs;
    AppRouter &m_router;
    const Translator &m_texts;
    std::function<void()> m_refreshTray;
};

// The repair drawn with the app's dialogs.
class DialogRepairUi final : public RepairUi
{
public:
    DialogRepairUi(DialogHost &dialogs, const Translator &texts);
    QCoro::Task<bool> askToRepair() override;
    int showBusy() override;
    void closeBusy(int handle) override;
    void showRepaired() override;

private:
    DialogHost &m_dialogs;
    const Translator &m_texts;
};

} // namespace vx
