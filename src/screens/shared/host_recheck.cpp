/*
 * Searches for a backend host again and, once one answers, reloads what depends on it.
 * recheckHosts starts the discovery and returns; the work continues in one of two callbacks,
 * reloadAfterHostRecheck when a host answered or onHostDiscoveryDone when the search ended without
 * one, and both call finish to free the running slot. A shared Run carries the options, the busy
 * dialog and the operation name between them, and its options can still change while the search is
 * under way.
 */
#include "screens/shared/host_recheck.h"

#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "ui/app_router.h"
#include "ui/privacy_policy_dialog.h"
#include "screens/shared/startup_work.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/theme_flavor.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"

#include <utility>
#include <vector>

namespace vx {

namespace {

using namespace std::chrono_literals;

// The success header's glyph.
constexpr int kSuccessIcon = 57689;

QString optionalText(const Translator &texts, const QString &key)
{
    TrOptions options;
    options.defaultText = QLatin1String("");
    return texts.translate(key, options);
}

} // namespace

// Held by shared pointer in the callbacks, so it stays readable after finish has reset m_current.
struct HostRecheck::Run
{
    Options options;
    int busyHandle = 0;
    QString operation;
    bool reloading = false;   // a host answered; the reload has read its options
};

namespace {
QString operationOf(const HostRecheck::Options &options)
{
    return QString::fromLatin1(options.hostCheckOnly ? kHostGetOperation : kBrainResetOperation);
}
} // namespace

DialogRequest buildOperationFailedPopup(const Translator &texts, const QString &operation)
{
    // The operation name is the key's prefix: "host_get" gives "host_get_failed_title" and
    // "host_get_failed_msg".
    DialogRequest request = buildErrorPopup(texts.translate(operation + QStringLiteral("_failed_title")));
    request.options.insert(QStringLiteral("leadingMessage"), optionalText(texts, operation + QStringLiteral("_failed_msg")));
    return request;
}

DialogRequest buildOperationSucceededPopup(const Translator &texts, const QString &operation)
{
    DialogRequest request;
    request.options = {
        {QStringLiteral("header"),
         QVariantMap{{QStringLiteral("kind"), QStringLiteral("icon")},
                     {QStringLiteral("codePoint"), kSuccessIcon},
                     {QStringLiteral("size"), 60}}},
        {QStringLiteral("title"), texts.translate(operation + QStringLiteral("_success_title"))},
        {QStringLiteral("leadingMessage"), optionalText(texts, operation + QStringLiteral("_success_msg"))},
    };
    return request;
}

bool switchAppWord(AppContext &context, const QString &word)
{
    if (appWord() == word || !isValidBrandWord(word))
        return false;
    // The first hook runs while the old word still holds; the second runs after the new word and
    // theme are in place.
    context.beforeAppContextChange();
    setAppWord(word);
    context.refreshTheme();
    context.afterAppContextChange();
    return true;
}

QCoro::Task<> reloadSessionData(RecheckRoles work, const HostState &hosts)
{
    // QCoro tasks start when called, so the ones collected here overlap with the steps below and
    // are joined at the end.
    std::vector<QCoro::Task<>> pending;
    pending.push_back(work.data.loadTranslations());
    co_await work.upkeep.waitUserLoaded();
    // The user is checked against the new host: a refresh that fails signs out (a dead
    // session through the account's own policy, any other failure here).
    if (work.session.isAccountValid()) {
        bool refreshFailed = false;
        co_await work.upkeep.refreshUser([&refreshFailed](std::exception_ptr) { refreshFailed = true; });
        // A failed refresh with no host chosen does not sign the user out here.
        if (refreshFailed && hosts.hostChosen())
            co_await work.upkeep.logout();
    }
    // Read after the refresh so it reflects the user just loaded; less than one second counts as
    // no time left.
    const bool timeLeft = work.session.remainingTime() >= 1s;
    if (!timeLeft)
        work.upkeep.clearPlanActive();
    pending.push_back(work.data.refreshNodes(timeLeft));
    // Tested again because the logout above may have ended the session.
    if (work.session.isAccountValid()) {
        const std::optional<User> user = work.session.currentUser();
        pending.push_back(work.data.refreshAccesses(user ? user->token : QString()));
    }
    for (QCoro::Task<> &task : pending)
        co_await std::move(task);
}

HostRecheck::HostRecheck(Roles work, HostState &hosts, DialogHost &dialogs, AppRouter &router,
                         PreferenceStore &preferences, const Translator &texts, SecureStore &secure)
    : m_work(work), m_hosts(hosts), m_dialogs(dialogs), m_router(router), m_preferences(preferences), m_texts(texts),
      m_secure(secure)
{
}

void HostRecheck::startRecheck(bool silent, bool hostCheckOnly)
{
    Options options;
    options.silent = silent;
    options.hostCheckOnly = hostCheckOnly;
    startDetached(recheckHosts(options));
}

void HostRecheck::closeBusy(const Run &run)
{
    if (run.busyHandle != 0 && m_dialogs.isOpen(run.busyHandle))
        m_dialogs.close(run.busyHandle);
}

void HostRecheck::openBusy(Run &run)
{
    DialogRequest busy = buildBusyDialog();
    busy.barrierDismissible = false;
    run.busyHandle = m_dialogs.open(std::move(busy));
}

void HostRecheck::showToUser(Options asked)
{
    Run &run = *m_current;
    run.options.silent = false;
    openBusy(run);
    if (!asked.hostCheckOnly && run.options.hostCheckOnly) {
        // The reset is decided when a host has answered: until then this search takes it on,
        // after that a second search does it.
        if (run.reloading)
            m_followUp = asked;
        else
            run.options.hostCheckOnly = false;
    }
    // Named anew because the reset may just have been taken on; a deferred reset keeps the present
    // name.
    run.operation = operationOf(run.options);
}

void HostRecheck::finish()
{
    // The slot is freed before the follow-up starts, as recheckHosts would otherwise return at
    // once; the exchange empties m_followUp so it runs once.
    m_running = false;
    m_current.reset();
    if (const std::optional<Options> next = std::exchange(m_followUp, std::nullopt))
        startDetached(recheckHosts(*next));
}

QCoro::Task<> HostRecheck::recheckHosts(Options options)
{
    if (!m_router.hasMountedPage())
        co_return;
    if (m_running) {
        // The user asked while a silent search runs: it shows itself at once and reports.
        if (!options.silent && m_current && m_current->options.silent)
            showToUser(options);
        co_return;
    }
    // Stays set after this coroutine returns, until a callback reaches finish.
    m_running = true;
    auto run = std::make_shared<Run>();
    m_current = run;
    run->options = options;
    run->operation = operationOf(options);
    if (!options.silent)
        openBusy(*run);
    m_hosts.setHostChosen(false);
    m_work.hosts.discoverHubHosts(
        false, [this, run] { startDetached(reloadAfterHostRecheck(run)); },
        [this, run](QVariantList failures) { startDetached(onHostDiscoveryDone(run, std::move(failures))); });
    co_return;
}

QCoro::Task<> HostRecheck::reloadAfterHostRecheck(std::shared_ptr<Run> run)
{
    // From here showToUser queues a reset instead of altering this run, so reading the mode once
    // below is enough.
    run->reloading = true;
    const bool reset = !run->options.hostCheckOnly;
    try {
        co_await m_preferences.remove(pref::host);
        bool brandChanged = false;
        if (reset) {
            brandChanged = switchAppWord(m_work.context, QString::fromLatin1(kPirnWord));
            // Started without waiting, so a slow disconnect doesn't hold up the reload.
            startDetached(m_work.tunnel.disconnectTunnel());
        }
        // Freshness marks from the former host are dropped before the configuration and session
        // data are loaded again.
        m_hosts.freshness().clear();
        co_await m_work.data.refreshConfig();
        if (brandChanged) {
            // Values written from now on go to the store of the default brand.
            m_secure.appWordChanged();
            co_await m_preferences.remove(pref::app);
        }
        if (reset) {
            co_await m_preferences.remove(pref::hideRouteModeTip);
            co_await m_preferences.remove(pref::hideDnsModeTip);
        }
        co_await reloadSessionData(m_work, m_hosts);

        if (m_router.hasMountedPage()) {
            // Silent is read here, not at the start, because showToUser may have turned it off
            // during the waits above.
            if (!run->options.silent)
                closeBusy(*run);
            if (reset)
                m_router.go(kRootRoute);
        }
        const bool agreed =
            m_preferences.value(pref::privacyPolicyAgreed);
        if (!run->options.silent || !agreed) {
            // Waits for a page to be mounted, at most 60 times 500 ms, or 30 seconds; after that
            // the popup is skipped.
            for (int attempt = 0; attempt < 60 && !m_router.hasMountedPage(); ++attempt)
                co_await m_work.clock.sleep(500ms);
            if (!run->options.silent && m_router.hasMountedPage())
                m_dialogs.open(buildOperationSucceededPopup(m_texts, run->operation));
            // A silent run asks too; a refusal or no page leaves the preference as it is, so a
            // later successful run asks again.
            if (!agreed) {
                co_await m_work.clock.sleep(1s);
                if (m_router.hasMountedPage() && co_await showPrivacyPolicyDialog(m_texts, m_dialogs))
                    co_await m_preferences.set(pref::privacyPolicyAgreed, true);
            }
        }
        finish();
    } catch (...) {
        finish();
        if (!run->options.silent && m_router.hasMountedPage()) {
            closeBusy(*run);
            // With a host still chosen, a failed host-only check closes its busy dialog and shows
            // no popup.
            if (reset || !m_hosts.hostChosen())
                m_dialogs.open(buildOperationFailedPopup(m_texts, run->operation));
        }
    }
}

QCoro::Task<> HostRecheck::onHostDiscoveryDone(std::shared_ptr<Run> run, QVariantList failures)
{
    // The slot is freed first, so a new search can start while the failure dialog is open.
    finish();
    if (run->options.silent)
        co_return;
    closeBusy(*run);
    if (failures.isEmpty()) {
        // No failure tells why, but the user who asked still learns that no host was found.
        if (m_router.hasMountedPage())
            m_dialogs.open(buildOperationFailedPopup(m_texts, run->operation));
        co_return;
    }
    AppRouter *router = &m_router;
    // The predicate captures the router alone, so it doesn't depend on this object.
    co_await m_work.dialogs.showHostFailureDialog(std::move(failures), [router] { return router->hasMountedPage(); });
}

} // namespace vx
