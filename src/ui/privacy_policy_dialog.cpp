/*
 * Puts the policy before the user and turns the dialog's outcome into a bool. The task stays
 * suspended until the host delivers a result, and an outcome that is not a confirmation gives
 * false.
 */
#include "ui/privacy_policy_dialog.h"

#include "core/logging.h"
#include "core/translation.h"
#include "ui/dialog_host.h"

namespace vx {

QCoro::Task<bool> showPrivacyPolicyDialog(const Translator &texts, DialogHost &dialogs)
{
    logDebug(QStringLiteral("Display privacy policy"));
    DialogRequest request = buildConfirmDialog(texts.translate(QStringLiteral("privacy_policy_title")),
                                               {texts.translate(QStringLiteral("privacy_policy_contents"))}, true);
    request.options.insert(QStringLiteral("confirmLabel"), texts.translate(QStringLiteral("privacy_policy_agree")));
    request.options.insert(QStringLiteral("cancelLabel"), texts.translate(QStringLiteral("privacy_policy_decline")));
    // Only the two buttons close it.
    request.barrierDismissible = false;
    // Back navigation would otherwise be a third way out, without a choice made.
    request.blocksBack = true;
    // The request is moved away here, so its options and flags have to be complete by now.
    const DialogHost::Result answer = co_await dialogs.show(std::move(request));
    co_return dialogConfirmed(answer);
}

} // namespace vx
