/*
 * Moves the running client to another host and app word in one guarded sequence: check the role
 * and the word, settle the host, then reload the configuration and the session data. A typed host
 * is probed and stored, an empty one starts a search; the app word is touched only after either
 * succeeds. A reload that throws puts the word, its store and its preference back, but the host is
 * not part of that rollback. A bad word, an unusable host and a failed reload are each told in a
 * popup.
 */
#include "screens/about/backend_switch.h"

#include "api/freshness_cache.h"
#include "api/host_selection.h"
#include "api/host_state.h"
#include "api/validators.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/theme_flavor.h"
#include "core/translation.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "screens/shared/host_recheck.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"

#include <memory>

using namespace std::chrono_literals;

namespace vx {

namespace {

// The message of a failed answer ("error": {"message": ...}), or "".
QString errorMessageOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("error")).toMap().value(QStringLiteral("message")).toString();
}

} // namespace

BackendSwitch::BackendSwitch(StartupWork work, HostState &hosts, DialogHost &dialogs, AppRouter &router,
                             const Translator &texts, SecureStore &secure, const ConfigValues &config,
                             QObject *parent)
    : QObject(parent), m_work(work), m_hosts(hosts), m_dialogs(dialogs), m_router(router), m_texts(texts),
      m_secure(secure), m_config(config)
{
}

void BackendSwitch::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

QCoro::Task<BackendSwitch::Outcome> BackendSwitch::change(QString host, QString app)
{
    // The role is asked again at every press: it may have been taken since the page opened.
    if (m_running || !m_work.session.isAdminUser())
        co_return Outcome::Refused;
    // Lives in the coroutine's frame across every wait below, so a second press is refused until
    // this change ends, by whichever co_return.
    BusyGuard busy(this, &BackendSwitch::setRunning);
    // Trimmed before the checks: a field of spaces counts as empty and so means a host search or
    // the default word.
    host = host.trimmed();
    app = app.trimmed();
    // The word names the secure store's account and asset folders: only a plain word is taken.
    if (isInvalidInput(m_config, app) || (!app.isEmpty() && !isValidBrandWord(app))) {
        DialogRequest request = buildErrorPopup(m_texts.translate(QStringLiteral("brain_app_invalid")));
        request.options.insert(QStringLiteral("leadingMessage"), m_texts.translate(QStringLiteral("invalid_character")));
        m_dialogs.open(std::move(request));
        co_return Outcome::Refused;
    }
    bool found = false;
    if (host.isEmpty())
        found = co_await discoverHost();
    else
        found = co_await adoptHost(host);
    if (!found)
        co_return Outcome::Refused;
    const QString word = app.isEmpty() ? QString::fromLatin1(kPirnWord) : app;
    const Outcome outcome = co_await reload(word);
    co_return outcome;
}

QCoro::Task<bool> BackendSwitch::adoptHost(QString host)
{
    const QVariantMap answer = co_await m_work.hosts.probeHost(host);
    // The ping mark alone decides success; an answer without it fails even when it holds no error
    // message.
    if (!answer.contains(QLatin1String(kPingMark))) {
        showFailure({errorMessageOf(answer)});
        co_return false;
    }
    // The host already in use is neither set nor written to the preferences again.
    if (host != m_work.hosts.chosenHost()) {
        m_work.hosts.setChosenDomain(host);
        co_await m_work.preferences.set(pref::host, host);
    }
    m_hosts.setHostChosen(true);
    m_work.hosts.updateTestHubFlag(std::nullopt);
    // A host outside the candidates stays chosen, whatever a fresh search of them picks.
    if (!m_hosts.chosenHostListed()) {
        // Nothing waits for this search, so its callback may run after the coroutine has ended: it
        // holds the search and its own copy of the host, not this object.
        HostSearch *search = &m_work.hosts;
        m_work.hosts.discoverHubHosts(
            false,
            [search, host] {
                search->setChosenDomain(host);
                search->updateTestHubFlag(host);
            },
            {});
    }
    co_return true;
}

QCoro::Task<bool> BackendSwitch::discoverHost()
{
    // Shared by the coroutine and both callbacks, so it lives until the last of them lets go.
    // Either callback opens the latch, and chosen tells which one it was.
    struct Search
    {
        Latch ended;
        bool chosen = false;
        QVariantList failures;
    };
    auto search = std::make_shared<Search>();
    m_hosts.setHostChosen(false);
    m_work.hosts.discoverHubHosts(
        false,
        [search] {
            search->chosen = true;
            search->ended.open();
        },
        [search](QVariantList failures) {
            search->failures = std::move(failures);
            search->ended.open();
        });
    co_await search->ended.wait();
    if (!search->chosen) {
        QStringList lines;
        // One line per failed host: two failures give two lines, and an empty list gives the
        // general message instead.
        for (const QVariant &failure : std::as_const(search->failures))
            lines << errorMessageOf(failure.toMap());
        showFailure(lines.isEmpty() ? QStringList{m_texts.translate(QStringLiteral("brain_change_failed_msg"))}
                                    : lines);
        co_return false;
    }
    // A host that was found, unlike a typed one, is not kept as a preference, and an earlier typed
    // one is dropped.
    co_await m_work.preferences.remove(pref::host);
    co_return true;
}

QCoro::Task<BackendSwitch::Outcome> BackendSwitch::reload(QString word)
{
    // Both are read before the switch, since the rollback needs them. An empty optional means no
    // preference was stored, and is restored by removing the entry.
    const QString oldWord = appWord();
    const std::optional<QString> oldPreference = m_work.preferences.get(pref::app);
    const bool wordChanged = switchAppWord(m_work.context, word);
    // The language allows no co_await inside a catch block, so the handler only sets this flag and
    // the rollback, which has to wait, runs after it.
    bool failed = false;
    try {
        startDetached(m_work.tunnel.disconnectTunnel());
        m_hosts.freshness().clear();
        co_await m_work.data.refreshConfig();
        // The store and the preference move only after the configuration refresh has succeeded,
        // and before the session data is reloaded. The default word is kept as a missing
        // preference, not as a value.
        if (wordChanged) {
            m_secure.appWordChanged();
            if (word == QLatin1String(kPirnWord))
                co_await m_work.preferences.remove(pref::app);
            else
                co_await m_work.preferences.set(pref::app, word);
        }
        co_await reloadSessionData(RecheckRoles::of(m_work), m_hosts);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The word, its store and its preference go back together: a store left on the new word
        // would hide the session at the next start.
        if (switchAppWord(m_work.context, oldWord))
            m_secure.appWordChanged();
        if (oldPreference)
            co_await m_work.preferences.set(pref::app, *oldPreference);
        else
            co_await m_work.preferences.remove(pref::app);
        showFailure({m_texts.translate(QStringLiteral("brain_app_invalid"))});
        co_return Outcome::Failed;
    }
    m_router.go(kRootRoute);
    // Waits at most 60 times 500 ms, about 30 seconds, for the root route to mount a page. Without
    // one the success popup is left out, but the outcome is still Switched.
    for (int attempt = 0; attempt < 60 && !m_router.hasMountedPage(); ++attempt)
        co_await m_work.clock.sleep(500ms);
    if (m_router.hasMountedPage())
        m_dialogs.open(buildOperationSucceededPopup(m_texts, QStringLiteral("brain_change")));
    co_return Outcome::Switched;
}

void BackendSwitch::showFailure(const QStringList &lines)
{
    DialogRequest request = buildErrorPopup(m_texts.translate(QStringLiteral("brain_change_failed_title")));
    request.options.insert(QStringLiteral("lines"), lines);
    m_dialogs.open(std::move(request));
}

} // namespace vx
