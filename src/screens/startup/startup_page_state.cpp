/*
 * Drives the start page from its first frame to the completion. The first frame queues the checks,
 * which record the launch, apply the saved configuration, wait for the user and settle on a host;
 * a chosen host, or a search that found none, then starts the data load, and that starts
 * finishStartup(). Both stages run as detached coroutines inside a guard that turns an exception
 * into a visible failure with a retry. Flags make sure that late hosts and retries do not start
 * the load or the completion twice. The page can die at a wait, so the coroutines test a QPointer
 * before touching members again.
 */
#include "screens/startup/startup_page_state.h"

#include "api/host_selection.h"
#include "ui/asset_images.h"
#include "account/user_model.h"
#include "core/alias_assets.h"
#include "ui/app_router.h"
#include "screens/startup/startup_completion.h"
#include "screens/shared/startup_work.h"
#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/locale_model.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "platform/secure_store.h"
#include "core/time_text.h"

#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QQmlEngine>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cmath>
#include <memory>

namespace vx {

namespace {

using namespace std::chrono_literals;

// The {{source}} and {{lang}} parts stay unfilled here; the alias assets or the view resolve them.
inline constexpr auto kLogoTemplate = "assets/images/alias/{{source}}/logo{{lang}}.png";
inline constexpr auto kBrandIconTemplate = "assets/images/alias/{{source}}/icon.png";
inline constexpr auto kProbeMark = "mark";
inline constexpr auto kSplitRouting = "split";

// ISRG Root X2 (ECDSA P-384, valid 2020-09-04 to 2040-09-17).
inline constexpr auto kIsrgRootX2Pem = R"(-----BEGIN CERTIFICATE-----
MIICGzCCAaGgAwIBAgIQQdKd0XLq7qeAwSxs6S+HUjAKBggqhkjOPQQDAzBPMQsw
CQYDVQQGEwJVUzEpMCcGA1UEChMgSW50ZXJuZXQgU2VjdXJpdHkgUmVzZWFyY2gg
R3JvdXAxFTATBgNVBAMTDElTUkcgUm9vdCBYMjAeFw0yMDA5MDQwMDAwMDBaFw00
MDA5MTcxNjAwMDBaME8xCzAJBgNVBAYTAlVTMSkwJwYDVQQKEyBJbnRlcm5ldCBT
ZWN1cml0eSBSZXNlYXJjaCBHcm91cDEVMBMGA1UEAxMMSVNSRyBSb290IFgyMHYw
EAYHKoZIzj0CAQYFK4EEACIDYgAEzZvVn4CDCuwJSvMWSj5cz3es3mcFDR0HttwW
+1qLFNvicWDEukWVEYmO6gbf9yoWHKS5xcUy4APgHoIYOIvXRdgKam7mAHf7AlF9
ItgKbppbd9/w+kHsOdx1ymgHDB/qo0IwQDAOBgNVHQ8BAf8EBAMCAQYwDwYDVR0T
AQH/BAUwAwEB/zAdBgNVHQ4EFgQUfEKWrt5LSDv6kviejM9ti6lyN5UwCgYIKoZI
zj0EAwMDaAAwZQIwe3lORlCEwkSHRhtFcP9Ymd70/aTSVaYgLXTWNLxBo1BfASdW
tL4ndQavEi51mI38AjEAi/V3bNTIZargCyzuFJ0nN6T5U6VR5CmD1/iQMVtCnwr1
/q4AaOeMSQ+2b1tbFfLn
-----END CERTIFICATE-----
)";

QCoro::Task<> warmIconCache(AliasAssets &aliases)
{
    co_await aliases.resolveOrIcon(QString::fromLatin1(kBrandIconTemplate), aliases.language(), clipboardSource());
}

// Work started together and awaited together; the first failure is kept for the waiter.
struct WorkGroup
{
    // Counts the tasks still running; it is the only thing awaitGroup() waits on.
    WaitGroup running;
    std::exception_ptr failure;
};

// Holds the group by shared_ptr and the task by value, so both last until the task ends even if
// nobody waits for the group.
QCoro::Task<> runInGroup(std::shared_ptr<WorkGroup> group, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // Later failures are dropped. Nothing is rethrown here, so done() is reached on failure
        // too; otherwise the waiter would hang.
        if (!group->failure)
            group->failure = std::current_exception();
    }
    group->running.done();
}

void startInGroup(const std::shared_ptr<WorkGroup> &group, QCoro::Task<> task)
{
    // Counted before the start: a task that finishes without suspending calls done() inside
    // startDetached().
    group->running.add();
    startDetached(runInGroup(group, std::move(task)));
}

QCoro::Task<> awaitGroup(std::shared_ptr<WorkGroup> group)
{
    // Lets all tasks end before it reports, so a failed one does not leave the others running
    // behind a retry.
    co_await group->running.wait();
    if (group->failure)
        std::rethrow_exception(group->failure);
}

} // namespace

void installLegacyRootCertificate()
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(QByteArray(kIsrgRootX2Pem), QSsl::Pem);
    // Exactly one usable certificate is expected. The exception ends up in runChecksGuarded(),
    // which shows it as a failed check stage.
    if (certificates.size() != 1 || certificates.first().isNull())
        throw std::runtime_error("built-in root certificate does not parse");
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Compared by SHA-256 digest, so a repeated call, as on a retry, does not add the root twice.
    const QByteArray digest = certificates.first().digest(QCryptographicHash::Sha256);
    for (const QSslCertificate &known : configuration.caCertificates()) {
        if (known.digest(QCryptographicHash::Sha256) == digest)
            return;  // already trusted
    }
    configuration.addCaCertificates(certificates);
    // defaultConfiguration() returned a copy, so the added root takes effect only once the copy is
    // set back.
    QSslConfiguration::setDefaultConfiguration(configuration);
}

StartupPageState::StartupPageState(StartupWork work, DialogHost &dialogs, AppRouter &router, LocaleModel &locale,
                                   SecureStore &secure, AliasAssets &aliases, QObject *parent)
    : PageState(parent), m_work(work), m_dialogs(dialogs), m_texts(locale), m_router(router), m_secure(secure),
      m_aliases(aliases)
{
    // The error is kept as a key and translated when read, so a language change only has to
    // announce it again. With this as the context, the connection ends with the page.
    connect(&locale, &LocaleModel::changed, this, [this] {
        if (!m_startupErrorKey.isEmpty())
            Q_EMIT startupErrorChanged();
    });
}

StartupPageState::~StartupPageState()
{
    dispose();
}

double StartupPageState::progress() const
{
    // The larger of the count and the total is the divisor, so the result stays within 0 to 1: 4
    // steps give 4/6, shown as 67%, and 7 would give 7/7.
    return double(m_stepCount) / double(std::max(m_stepCount, kStartupStepTotal));
}

QString StartupPageState::progressLabel() const
{
    return QString::number(qRound(100.0 * progress())) + QLatin1Char('%');
}

QString StartupPageState::startupError() const
{
    return m_startupErrorKey.isEmpty() ? QString() : m_texts.translate(m_startupErrorKey);
}

QRectF StartupPageState::visibleBounds(const QString &imageUrl) const
{
    QQmlEngine *engine = qmlEngine(this);
    // A state made from C++ may have no QML engine of its own; its parent's is tried then, and the
    // result may still be null.
    if (!engine && parent())
        engine = qmlEngine(parent());
    return visibleImageBounds(imageUrl, engine);
}

QString StartupPageState::logoImage() const
{
    return QString::fromLatin1(kLogoTemplate);
}

QStringList StartupPageState::firstFrameImages()
{
    // Must name the same assets as logoImage() and loadingImage(), or the wrong images count as
    // the first frame's.
    return {QString::fromLatin1(kLogoTemplate), loadingImagePath()};
}

QString StartupPageState::loadingImage() const
{
    return loadingImagePath();
}

QString StartupPageState::loadingImagePath()
{
    const QString folder = currentThemeFlavor().isAlt() ? QString::fromLatin1(kPirnWord)
                                                        : QString::fromLatin1(kVelmorixWord);
    return QStringLiteral("assets/images/themes/") + folder + QStringLiteral("/loading.png");
}

QString StartupPageState::backgroundImage() const
{
    return plainBackgroundImage();
}

void StartupPageState::onStart()
{
    logDebug(QStringLiteral("App Init"));
    // Resolved once so the icon is in the asset cache when other pages ask for it.
    startDetached(warmIconCache(m_aliases));
}

void StartupPageState::firstFrameShown()
{
    if (m_firstFrameSeen || m_firstFrameQueued || !isMounted())
        return;
    // Set at once, while m_firstFrameSeen waits for the queued call; a second frame arriving in
    // between would otherwise queue the checks again.
    m_firstFrameQueued = true;
    // Queued: the frame-swapped signal comes from inside the render loop, which finishes the
    // frame only after its handlers return; what the page leaves for later must not delay it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Asked again because the page may have been released between queuing and running.
            if (!isMounted())
                return;
            m_firstFrameSeen = true;
            Q_EMIT firstFrameSeenChanged();
            if (m_checksStarted)
                return;
            m_checksStarted = true;
            startDetached(runChecksGuarded());
        },
        Qt::QueuedConnection);
}

void StartupPageState::advanceStartupStep()
{
    if (!isMounted())
        return;
    ++m_stepCount;
    Q_EMIT stepCountChanged();
}

void StartupPageState::fail(StartupStage stage, const QString &message)
{
    // Logged before the mounted test, so the cause is on record even when the page no longer shows
    // it.
    logDebug(QStringLiteral("Start-up stage failed: ") + message);
    if (!isMounted())
        return;
    m_failedStage = stage;
    // The cause is for the log: the user sees a sentence they can act on, with the retry.
    m_startupErrorKey = QString::fromLatin1(kStartupFailedKey);
    Q_EMIT startupErrorChanged();
}

void StartupPageState::clearFailure()
{
    m_failedStage = StartupStage::None;
    m_startupErrorKey.clear();
    Q_EMIT startupErrorChanged();
}

void StartupPageState::retry()
{
    // Copied first, since clearFailure() resets the stage to None.
    const StartupStage stage = m_failedStage;
    if (stage == StartupStage::None || !isMounted())
        return;
    clearFailure();
    // Takes back the steps of the failed run. If the checks made 2 steps and the load failed after
    // 2 more, the count returns from 4 to 2 and the label from 67% to 33%.
    m_stepCount = m_stepsAtStageStart;
    Q_EMIT stepCountChanged();
    if (stage == StartupStage::Checks)
        startDetached(runChecksGuarded());
    else
        startDetached(loadGuarded(m_lastHostErrors));
}

QCoro::Task<> StartupPageState::runChecksGuarded()
{
    // After the wait this may point to a destroyed page; the QPointer is then null and the failure
    // is dropped.
    QPointer<StartupPageState> self(this);
    m_stepsAtStageStart = m_stepCount;
    QString failure;
    try {
        co_await runStartupChecks();
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!failure.isNull() && self)
        self->fail(StartupStage::Checks, failure);
}

QCoro::Task<> StartupPageState::loadSavedHostLists()
{
    // The services outlive the page, which may go while a read waits: they are taken first.
    HostSearch &hosts = m_work.hosts;
    QCoro::Task<SavedHostLists> read = readSavedHostLists(m_work.preferences, m_secure);
    const SavedHostLists lists = co_await std::move(read);
    // An empty list is skipped, so missing saved data leaves the current hosts in place.
    if (!lists.hosts.isEmpty())
        hosts.setSavedHosts(lists.hosts);
    if (!lists.needlePages.isEmpty())
        hosts.setSavedNeedlePages(lists.needlePages);
}

QCoro::Task<> StartupPageState::applyStoredServerConfig()
{
    QPointer<StartupPageState> self(this);
    SecureStore &secure = m_secure;
    QString failure;
    try {
        // Runs before the configuration is read, so the saved hosts are in place even when the
        // configuration is missing or is not an object.
        co_await loadSavedHostLists();
        const QJsonValue stored = co_await secure.readJsonValue(secure::serverConfig);
        if (stored.isObject()) {
            QJsonObject config = stored.toObject();
            co_await m_work.data.applyRemoteConfig(std::move(config));
        }
    } catch (...) {
        failure = describeCurrentException();
    }
    // A failure here is only logged: the saved configuration is a head start, and the data load
    // fetches a new one.
    if (!failure.isNull())
        logDebug(QStringLiteral("Saved configuration not applied: ") + failure);
    // Opened after a failure too, as the checks wait on this latch and would otherwise stop there.
    if (self)
        self->m_storedConfigApplied->open();
}

QCoro::Task<> StartupPageState::runStartupChecks()
{
    QPointer<StartupPageState> self(this);
    PreferenceStore &prefs = m_work.preferences;
    const QString now = formatTimeText(m_work.clock.now());
    co_await prefs.set(pref::appLaunchTime, now);
    // Written only when absent, so it keeps the first launch while the launch time changes with
    // each run of the checks.
    if (!prefs.has(pref::appInstallTime))
        co_await prefs.set(pref::appInstallTime, now);

    // An open latch means an earlier run has finished this, so a retry does not apply the saved
    // configuration again.
    if (!m_storedConfigApplied->isOpen())
        startDetached(applyStoredServerConfig());

    const StartupWork work = m_work;
    co_await work.upkeep.waitUserLoaded();
    if (!self)
        co_return;

    // Less than a second counts as no time: 999 ms disconnects, 1 s does not unless the data text
    // is "0 B". The checks do not wait for the disconnection.
    if (work.session.remainingTime() < 1s || work.session.remainingDataText() == QLatin1String("0 B"))
        startDetached(work.tunnel.disconnectTunnel());
    logDebug(QStringLiteral("Check user status"));
    advanceStartupStep();

    // Comes before the probe and the discovery below, because a new TLS connection takes the
    // default configuration as it stands when it is made.
    installLegacyRootCertificate();
    logDebug(QStringLiteral("Legacy device ssl support"));
    advanceStartupStep();

    const QString testHost = prefs.value(pref::host);
    // Shared: the page may go while this waits.
    const std::shared_ptr<Latch> storedConfigApplied = m_storedConfigApplied;
    // The saved hosts and configuration must be in place before a host is probed or searched for.
    co_await storedConfigApplied->wait();
    if (!self)
        co_return;

    if (!testHost.isEmpty()) {
        // A stored test host counts only for an admin. For other users it is removed, and the app
        // word goes back to its default.
        if (work.session.isAdminUser()) {
            work.hosts.updateTestHubFlag(testHost);
            const QVariantMap answer = co_await work.hosts.probeHost(testHost);
            if (!self)
                co_return;
            // Without the key the test host is not chosen here, and the code falls through to the
            // normal discovery below.
            if (answer.contains(QString::fromLatin1(kProbeMark))) {
                work.hosts.setChosenDomain(testHost);
                work.hosts.updateTestHubFlag(std::nullopt);
                startLoadInitialData();
                // Discovery goes on in the background; the test host stays the chosen one.
                HostSearch *chooser = &work.hosts;
                // The search may settle on another host, so the callback puts the test host back.
                // It captures the role and not the page, and therefore still works after the page
                // has closed.
                work.hosts.discoverHubHosts(
                    true,
                    [chooser, testHost] {
                        chooser->setChosenDomain(testHost);
                        chooser->updateTestHubFlag(std::nullopt);
                    },
                    [](QVariantList) {});
            }
        } else {
            startDetached(prefs.remove(pref::host));
            startDetached(prefs.remove(pref::app));
            if (appWord() != QLatin1String(kPirnWord)) {
                work.context.beforeAppContextChange();
                setAppWord(QString::fromLatin1(kPirnWord));
                // The look and the secure store follow the app word at once, as after a brand
                // reset, so values written in this run stay readable after a restart.
                work.context.refreshTheme();
                self->m_secure.appWordChanged();
                work.context.afterAppContextChange();
            }
        }
    }
    logDebug(QStringLiteral("Saved host checked"));

    // Skipped when the test host was chosen above; its load has been started already.
    if (!work.hosts.hostChosen()) {
        work.hosts.discoverHubHosts(
            false,
            [self] {
                if (self && self->isMounted())
                    self->startLoadInitialData();
            },
            [self](QVariantList hostErrors) {
                // No host found still starts the load, now with the errors, which the completion
                // shows in its failure dialog.
                if (self && self->isMounted())
                    self->startLoadInitialData(hostErrors);
            });
    }
}

void StartupPageState::startLoadInitialData(QVariantList hostErrors)
{
    // A host that answers late must not start the data load (and the completion) again.
    if (m_loadStarted)
        return;
    // Not reset on failure; a retry goes around it.
    m_loadStarted = true;
    startDetached(loadGuarded(std::move(hostErrors)));
}

QCoro::Task<> StartupPageState::loadGuarded(QVariantList hostErrors)
{
    QPointer<StartupPageState> self(this);
    // Kept so a retry passes the same host errors on to the completion.
    m_lastHostErrors = hostErrors;
    m_stepsAtStageStart = m_stepCount;
    QString failure;
    try {
        co_await loadInitialData(hostErrors);
    } catch (...) {
        failure = describeCurrentException();
    }
    if (!failure.isNull() && self)
        self->fail(StartupStage::DataLoad, failure);
}

QCoro::Task<> StartupPageState::loadInitialData(QVariantList hostErrors)
{
    QPointer<StartupPageState> self(this);
    const StartupWork work = m_work;
    logDebug(QStringLiteral("Load init data from ") + work.hosts.chosenHost());
    advanceStartupStep();
    // Without a host that answered, the requests go out all the same but nothing waits for them:
    // the user learns at once that no host could be reached.
    const bool hostAnswered = work.hosts.hostChosen();

    auto group = std::make_shared<WorkGroup>();
    // Runs alongside the user refresh below; a failure is held in the group until awaitGroup()
    // rethrows it.
    startInGroup(group, work.data.refreshConfig());
    startInGroup(group, work.data.loadTranslations());

    const std::optional<User> user = work.session.currentUser();
    // Read before the refresh, which may end in a sign-out; the error handler then clears it, so
    // the access request below does not send the old token.
    m_rememberedToken = user ? std::optional<QString>(user->token) : std::nullopt;
    logDebug(QStringLiteral("Check if user really login"));
    if (work.session.isAccountValid()) {
        // Without an answering host the refresh is detached and may fail after the page is gone,
        // hence the QPointer in the callback.
        SessionUpkeep::ErrorCallback onError = [self](std::exception_ptr error) {
            if (self)
                self->onStartupUserRefreshFailed(error);
        };
        QCoro::Task<> refresh = work.upkeep.refreshUser(onError);
        if (hostAnswered) {
            co_await std::move(refresh);
            logDebug(QStringLiteral("Get user status completed"));
        } else {
            startDetached(std::move(refresh));
        }
    }
    if (!self)
        co_return;
    advanceStartupStep();

    startDetached(work.data.registerDevice());
    // Read after the refresh, so with an answering host it reflects the new record. The result
    // decides whether the plan stays active and whether the nodes are tested again.
    const bool hasTime = work.session.remainingTime() >= 1s;
    if (!hasTime)
        work.upkeep.clearPlanActive();
    startDetached(work.data.refreshNodes(hasTime));
    // Asked a second time because the refresh may have signed the user out; the tunnel is then
    // disconnected instead.
    if (work.session.isAccountValid()) {
        startInGroup(group, work.data.refreshAccesses(m_rememberedToken.value_or(QString())));
    } else {
        startDetached(work.tunnel.disconnectTunnel());
    }

    logDebug(QStringLiteral("Waiting all requests to host to be completed"));
    if (hostAnswered)
        co_await awaitGroup(group);
    logDebug(QStringLiteral("All requests to host is completed"));
    if (!self)
        co_return;
    advanceStartupStep();

    // Read after the group, so with an answering host the refreshed configuration supplies the
    // default.
    const QString routingDefault = work.config.value(QString::fromLatin1(kConfigDefaultRoutingMode));
    if (!work.preferences.has(pref::globalMode) && !routingDefault.isNull()) {
        // The configured default applies only while the user has no stored mode. Case is ignored:
        // "Split" gives false, and every other text gives true, the global mode.
        work.tunnel.setGlobalMode(routingDefault.toLower() != QLatin1String(kSplitRouting));
        co_await work.tunnel.pushRoutingMode();
    } else if (work.tunnel.nativeTunnelPresent()) {
        startDetached(work.tunnel.pushRoutingMode());
    }
    logDebug(QStringLiteral("Set tunnel global mode state"));
    if (!self)
        co_return;
    advanceStartupStep();

    // Guards the completion separately from the load, because a retry runs this function again.
    if (!m_finishStarted) {
        m_finishStarted = true;
        startDetached(finishStartup(this, hostErrors));
    }
}

void StartupPageState::onStartupUserRefreshFailed(std::exception_ptr error)
{
    try {
        // With no chosen host the failure says nothing about the session, so the user stays signed
        // in.
        if (!m_work.hosts.hostChosen())
            return;
        // The account has turned this failure down as a refusal of the session; a dead session
        // named by an error answer still signs out here. A time-out or a server error keeps the user.
        if (!namesDeadSession(error))
            return;
        m_rememberedToken.reset();
        startDetached(m_work.upkeep.logout());
        logDebug(QStringLiteral("User failed to get user status, user is not logged in"));
    } catch (...) {
    }
}

} // namespace vx
