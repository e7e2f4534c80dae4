/*
 * Builds the dialogs of a region test and a network repair and turns their answers into
 * navigation, a callback or a returned bool. The build functions fill a DialogRequest from
 * translated texts, and the two Ui classes open these requests through the DialogHost. Where a
 * region dialog's answer matters, its handle goes to a detached coroutine that waits for the
 * result, so the caller gets control back at once; askToRepair awaits its answer itself. Dialogs
 * that code closes again are addressed by the handle their opening returned.
 */
#include "ui/vpn_dialogs.h"

#include "core/latin1.h"
#include "core/theme_flavor.h"
#include "ui/app_router.h"
#include "core/async.h"
#include "core/translation.h"

#include <QColor>

namespace vx {

namespace {


// Texts that may be missing: then no text rather than the key.
TrOptions emptyWhenMissing()
{
    TrOptions options;
    options.defaultText = QStringLiteral("");
    return options;
}

// The offers' header icon and title colour: yellow of shade 700.
constexpr unsigned kUpsellYellow = kPopupWarningInk;
constexpr int kUpsellIcon = 0xE33C;
constexpr int kCheckCircleIcon = 0xE86C;

// Holds plain pointers across the wait, so the host and the router must outlive the open dialog.
QCoro::Task<> routeUpsellAnswer(DialogHost *dialogs, AppRouter *router, int handle, UpsellOffer offer)
{
    const DialogHost::Result answer = co_await dialogs->result(handle);
    // A dialog closed without a value ends here; the lines below dereference the answer.
    if (!answer)
        co_return;
    if (answer->toString() == QLatin1String(kShareAnswer)) {
        router->push(RouteId::Share);
    } else if (dialogConfirmed(answer)) {
        // Only the Svip offer hands the store an extra map; otherwise an invalid QVariant is
        // passed.
        const QVariant extra = offer == UpsellOffer::Svip ? QVariant(QVariantMap{{latin1("type"), latin1("vip")}})
                                                          : QVariant();
        router->push(RouteId::Store, extra);
    }
}

// Takes the callback by value: it then lives in the coroutine's frame for as long as the dialog is
// open, after openTestDialog has returned.
QCoro::Task<> runOnCancel(DialogHost *dialogs, int handle, std::function<void()> onCancel)
{
    const DialogHost::Result answer = co_await dialogs->result(handle);
    if (dialogConfirmed(answer) && onCancel)
        onCancel();
}

} // namespace

DialogRequest buildRegionUpsellPopup(const Translator &texts, UpsellOffer offer, const QString &planType)
{
    const bool svip = offer == UpsellOffer::Svip;
    const QColor yellow = QColor::fromRgba(kUpsellYellow);
    const QVariantMap header{{latin1("kind"), latin1("icon")}, {latin1("codePoint"), kUpsellIcon},
                             {latin1("color"), yellow}, {latin1("size"), 60}};
    TrOptions options;
    // The plan type becomes a translation key of its own: "free" would look up "free_user", and
    // that text fills user_type in the message.
    options.params = {{latin1("user_type"), texts.translate(planType + latin1("_user"))}};
    const QString title = svip ? texts.translate(QStringLiteral("svip_location_not_allowed_title"))
                               : texts.translate(QStringLiteral("vip_location_not_allowed_title"));
    const QString message = svip ? texts.translate(QStringLiteral("svip_location_not_allowed_msg"), options)
                                 : texts.translate(QStringLiteral("vip_location_not_allowed_msg"), options);
    // Handed on as a key, unlike the title and the message, which are already translated at this
    // point.
    const QString buttonKey = svip ? latin1("svip_location_not_allowed_button") : latin1("vip_location_not_allowed_button");
    return buildUpgradeOrSharePopup(texts, header, yellow, title, message, buttonKey);
}

DialogRequest buildRegionTestDialog(const Translator &texts)
{
    DialogRequest request;
    request.options = {{latin1("header"), QVariantMap{{latin1("kind"), latin1("spinner")}}},
                       {latin1("dismissLabel"), texts.translate(QStringLiteral("cancel_node_test"))}};
    // With the usual fallback a missing text would show its key; the empty default lets the check
    // below leave "lines" out altogether.
    const QString message = texts.translate(QStringLiteral("region_select"), emptyWhenMissing());
    if (!message.isEmpty())
        request.options.insert(latin1("lines"), QStringList{message});
    // Neither a click beside the dialog nor the back action may end a running test; the button and
    // closeTestDialog remain.
    request.barrierDismissible = false;
    request.blocksBack = true;
    return request;
}

DialogRequest buildRegionNoServerPopup(const Translator &texts)
{
    return buildErrorPopup(texts.translate(QStringLiteral("region_no_server")));
}

DialogRequest buildRepairNetworkPrompt(const Translator &texts)
{
    DialogRequest request;
    request.options = {{latin1("title"), texts.translateFirstOf({QStringLiteral("repair_network_title"), QStringLiteral("repair_network")})},
                       {latin1("dismissLabel"), texts.translate(QStringLiteral("repair_network"))}};
    const QString message = texts.translate(QStringLiteral("repair_network_desc"), emptyWhenMissing());
    if (!message.isEmpty())
        request.options.insert(latin1("lines"), QStringList{message});
    return request;
}

DialogRequest buildRepairSuccessDialog(const Translator &texts)
{
    DialogRequest request;
    request.options = {{latin1("header"), QVariantMap{{latin1("kind"), latin1("icon")}, {latin1("codePoint"), kCheckCircleIcon},
                                                    {latin1("size"), 60}}},
                       {latin1("title"), texts.translate(QStringLiteral("repair_network_success_title"))}};
    const QString message = texts.translate(QStringLiteral("repair_network_succes_desc"), emptyWhenMissing());
    if (!message.isEmpty())
        request.options.insert(latin1("lines"), QStringList{message});
    return request;
}

DialogRegionTestUi::DialogRegionTestUi(DialogHost &dialogs, AppRouter &router, const Translator &texts,
                                       std::function<void()> refreshTray)
    : m_dialogs(dialogs)
    , m_router(router)
    , m_texts(texts)
    , m_refreshTray(std::move(refreshTray))
{
}

void DialogRegionTestUi::showUpsell(UpsellOffer offer, const QString &planType)
{
    // The handle ties the opened popup to the coroutine that waits for its answer.
    const int handle = m_dialogs.open(buildRegionUpsellPopup(m_texts, offer, planType));
    startDetached(routeUpsellAnswer(&m_dialogs, &m_router, handle, offer));
}

int DialogRegionTestUi::openTestDialog(std::function<void()> onCancel)
{
    const int handle = m_dialogs.open(buildRegionTestDialog(m_texts));
    // The callback is moved into the waiting coroutine, while the same handle is returned so that
    // the test can close the dialog when it ends by itself.
    startDetached(runOnCancel(&m_dialogs, handle, std::move(onCancel)));
    return handle;
}

void DialogRegionTestUi::closeTestDialog(int handle)
{
    // Closed without a value: not the cancel button.
    if (m_dialogs.isOpen(handle))
        m_dialogs.close(handle);
}

void DialogRegionTestUi::leaveRegionPage()
{
    // On the last page of the stack this does nothing.
    if (m_router.canPop())
        m_router.pop();
}

void DialogRegionTestUi::showNoServer()
{
    m_dialogs.open(buildRegionNoServerPopup(m_texts));
}

void DialogRegionTestUi::refreshTrayMenu()
{
    // The callback may be empty, and calling an empty std::function throws.
    if (m_refreshTray)
        m_refreshTray();
}

DialogRepairUi::DialogRepairUi(DialogHost &dialogs, const Translator &texts)
    : m_dialogs(dialogs)
    , m_texts(texts)
{
}

QCoro::Task<bool> DialogRepairUi::askToRepair()
{
    DialogRequest prompt = buildRepairNetworkPrompt(m_texts);
    // The coroutine suspends here until the prompt is closed; an unconfirmed close counts as a
    // refusal.
    const DialogHost::Result answer = co_await m_dialogs.show(std::move(prompt));
    co_return dialogConfirmed(answer);
}

int DialogRepairUi::showBusy()
{
    return m_dialogs.open(buildBusyDialog());
}

void DialogRepairUi::closeBusy(int handle)
{
    // The dialog may already be gone, so a stale handle is ignored.
    if (m_dialogs.isOpen(handle))
        m_dialogs.close(handle);
}

void DialogRepairUi::showRepaired()
{
    m_dialogs.open(buildRepairSuccessDialog(m_texts));
}

} // namespace vx
