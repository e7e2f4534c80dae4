/*
 * Asks the user to turn notifications back on when the platform reports them off. The permission
 * query comes first, then the built request goes to the dialog host, and a confirmed answer leads
 * to the system's settings. Both coroutines keep their arguments by reference across suspensions,
 * so the dialog host and the permission object must stay alive until the task completes.
 */
#include "ui/notification_permission_dialog.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/translation.h"
#include "platform/notification_permission.h"

namespace vx {

DialogRequest buildNotificationPermissionDialog(const Translator &texts)
{
    DialogRequest request = buildConfirmDialog(texts.translate(QStringLiteral("notification_permission_dialog_title")),
                                               {texts.translate(QStringLiteral("notification_permission_dialog_text"))}, true);
    request.options.insert(QStringLiteral("confirmLabel"), texts.translate(QStringLiteral("ios_settings")));
    request.options.insert(QStringLiteral("cancelLabel"), texts.translate(QStringLiteral("cancel")));
    request.barrierDismissible = false;
    return request;
}

QCoro::Task<> showNotificationPermissionDialog(const Translator &texts, DialogHost &dialogs,
                                               NotificationPermission &permission)
{
    DialogRequest request = buildNotificationPermissionDialog(texts);
    const DialogHost::Result answer = co_await dialogs.show(std::move(request));
    if (dialogConfirmed(answer)) {
        if (!permission.openNotificationSettings())
            logDebug(QStringLiteral("No notification settings to open"));
    }
}

QCoro::Task<> askNotificationPermissionIfNeeded(const Translator &texts, DialogHost &dialogs,
                                                NotificationPermission &permission, std::function<bool()> isMounted)
{
    // The block spans both awaits, since an exception from an awaited task is rethrown at its
    // co_await; it ends in the log and not in the caller.
    try {
        const std::optional<bool> enabled = co_await permission.notificationsEnabled();
        // An empty optional is treated like true: only a definite false leads to the question.
        if (!enabled.has_value() || *enabled)
            co_return;
        // The page may have gone while the query was suspended, so this test belongs after that
        // await and before the dialog.
        if (isMounted && !isMounted())
            co_return;
        co_await showNotificationPermissionDialog(texts, dialogs, permission);
    } catch (...) {
        logDebug(QStringLiteral("Notification permission check failed: ") + describeCurrentException());
    }
}

} // namespace vx
