/*
 * Ends the start after the first data load. It repeats the privacy question until the stored
 * consent is found, shows the remaining dialogs, passes on the launch link and then completes the
 * router's start-up. Afterwards it clears leftovers in detached tasks: a file named after the app
 * word and the preferences outside the keep list. The page may be destroyed during a wait, so it
 * is watched through a QPointer while the work goes on with copied roles.
 */
#include "screens/startup/startup_completion.h"

#include "api/api_answers.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/privacy_policy_dialog.h"
#include "screens/startup/startup_page_state.h"
#include "screens/shared/startup_work.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/startup_trace.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "platform/support_directory.h"
#include "core/translation.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace vx {

namespace {

using namespace std::chrono_literals;

} // namespace

QCoro::Task<> onStartupPrivacyAnswer(const StartupWork &work, bool agreed)
{
    if (!agreed)
        co_return;
    // Stored before the tunnel and notification requests, because the loop in finishStartup()
    // leaves only when it reads this preference.
    co_await work.preferences.set(pref::privacyPolicyAgreed, true);
    if (!work.tunnel.nativeTunnelPresent())
        co_await work.tunnel.requestTunnelAccess();
    co_await work.notifications.initNotificationsOnce(true);
}

QCoro::Task<> finishStartup(StartupPageState *page, QVariantList hostErrors)
{
    QPointer<StartupPageState> state(page);
    // A copy: the page may go while this waits, the roles stay.
    const StartupWork work = page->work();
    DialogHost &dialogs = page->dialogs();
    AppRouter &router = page->router();
    PreferenceStore &prefs = work.preferences;
    for (;;) {
        logDebug(QStringLiteral("Check if agreed privacy policy"));
        if (prefs.value(pref::privacyPolicyAgreed))
            break;
        // Asked again after a refusal: the start cannot finish without the consent.
        const bool agreed = co_await showPrivacyPolicyDialog(page->texts(), dialogs);
        co_await onStartupPrivacyAnswer(work, agreed);
        if (!state || !state->isMounted())
            co_return;
    }
    logDebug(QStringLiteral("Go to next screen"));
    // Captures the QPointer, not the page, so a dialog can still call it after the page is
    // destroyed.
    const std::function<bool()> pageMounted = [state] { return state && state->isMounted(); };
    co_await work.dialogs.askNotificationPermissionIfNeeded(pageMounted);
    if (pageMounted())
        co_await work.dialogs.showHostFailureDialog(hostErrors, pageMounted);

    const QUrl link = router.initialLink();
    // A launch link may carry a password or a token in its query.
    logDebug(QStringLiteral("Go to screen ") + maskSecretsInQuery(link.toString()));
    work.links.handleIncomingLink(link, true);
    router.completeStartup();
    qCDebug(lcStartupTrace, "start-up complete");

    // The name follows the current app word, so a word reset during the checks decides which file
    // is removed.
    const QString wordFile = appWordFilePath();
    if (!wordFile.isEmpty())
        startDetached(deleteFileWithRetries(work.clock, wordFile));
    for (const QString &key : prefs.getPrefKeys())
        removeUnlistedPreference(prefs, key);
}

QCoro::Task<> deleteFileWithRetries(Clock &clock, QString path, int retries)
{
    try {
        for (int left = retries;; --left) {
            if (!QFileInfo::exists(path))
                co_return;
            if (::unlink(QFile::encodeName(path).constData()) == 0)
                co_return;
            const int error = errno;
            // Only denied access is tried again; another error ends the task. With retries = 5,
            // left runs 5, 4, 3, 2, 1, 0: six attempts with five pauses of 1 s between them.
            if ((error != EPERM && error != EACCES) || left <= 0)
                co_return;
            co_await clock.sleep(1s);
        }
    } catch (...) {
    }
}

void removeUnlistedPreference(PreferenceStore &preferences, const QString &key)
{
    if (!preferenceKeptAtStart(key))
        startDetached(preferences.removePref(key));
}

QString appWordFilePath()
{
    QString folder = supportDirectory();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Empty when neither folder is known; the caller then deletes nothing.
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + appWord() + QStringLiteral(".json");
}

} // namespace vx
