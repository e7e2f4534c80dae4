/*
 * Turns the failure records of a host search into one popup listing their messages, and may run a
 * network repair after it closes. A single record from the HTTP client is enough to offer the
 * repair. The page check is asked before showing and again after the wait, because the page may go
 * away while the dialog is open.
 */
#include "ui/host_failure_dialog.h"

#include "core/translation.h"
#include "vpn/network_repair.h"

namespace vx {

namespace {

// The type the API client gives its own connection failures ("error_7400", "error_7408").
inline constexpr auto kHttpClientFailureType = "ClientException";

// Calling an empty std::function throws, so a missing check is tested for first.
bool stillMounted(const std::function<bool()> &isMounted)
{
    return !isMounted || isMounted();
}

} // namespace

// Follows "error", "raw" and "type" through nested maps; a missing level gives an empty map, so an
// incomplete record yields false.
bool isHttpClientFailure(const QVariantMap &failure)
{
    const QVariantMap raw = failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("raw")).toMap();
    return raw.value(QStringLiteral("type")).toString() == QLatin1String(kHttpClientFailureType);
}

DialogRequest buildHostFetchFailedPopup(const Translator &texts, const QStringList &messages, bool offerRepair)
{
    DialogRequest request = buildErrorPopup(texts.translate(QStringLiteral("host_get_failed_title")));
    request.options.insert(QStringLiteral("lines"), messages);
    // The button closes with true under either label, which is why showHostFailureDialog tests
    // offerRepair as well as the answer.
    request.options.insert(QStringLiteral("dismissLabel"),
                           offerRepair ? texts.translate(QStringLiteral("repair_network"))
                                       : texts.translateFirstOf({QStringLiteral("retry_hosts_check"), QStringLiteral("popup_dismiss")}));
    return request;
}

QCoro::Task<> showHostFailureDialog(const Translator &texts, DialogHost &dialogs, QVariantList failures, std::function<bool()> isMounted,
                                    NetworkRepair *repair)
{
    if (failures.isEmpty() || !stillMounted(isMounted))
        co_return;
    QStringList messages;
    bool offerRepair = false;
    for (const QVariant &item : failures) {
        const QVariantMap failure = item.toMap();
        messages << failure.value(QStringLiteral("error")).toMap().value(QStringLiteral("message")).toString();
        offerRepair = offerRepair || isHttpClientFailure(failure);
    }
    DialogRequest request = buildHostFetchFailedPopup(texts, messages, offerRepair);
    const DialogHost::Result answer = co_await dialogs.show(std::move(request));
    // The repair button is the user's consent: the repair runs without its own prompt.
    if (repair && offerRepair && dialogConfirmed(answer) && stillMounted(isMounted))
        co_await repair->repairNetwork(isMounted);
}

} // namespace vx
