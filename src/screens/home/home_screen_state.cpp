/*
 * Drives the home page: it mirrors the VPN controller's state into a status key, from which the
 * button's look is derived, and runs the connect and disconnect procedure behind that button.
 * Changes of the controller, account, menus and configuration arrive through connections made in
 * onStart and go on to the view as signals. A press passes allowedToConnect to reach
 * toggleConnection, which sets the running flag around connectRun; a press during a run asks to
 * cancel it. The page's coroutines copy m_alive and check it before touching the page again after
 * a wait.
 */
#include "screens/home/home_screen_state.h"

#include "ui/route_table.h"
#include "content/menu_items.h"
#include "desktop/update_checks.h"
#include "core/async.h"
#include "core/latin1.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "vpn/vpn_controller.h"

#include <QQueue>

#include <algorithm>

#include <exception>

namespace vx {

namespace {

QString text(const char *s)
{
    return QString::fromLatin1(s);
}

// Compared with the account's text as written, so another spelling of zero, such as "0.0 B", would
// not match.
const QString kNoData = QStringLiteral("0 B");

// Runs a task to its end and keeps its failure instead of throwing it.
QCoro::Task<> keepFailure(QCoro::Task<> task, std::shared_ptr<std::exception_ptr> failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The first failure wins: tasks sharing one slot do not overwrite it.
        if (!*failure)
            *failure = std::current_exception();
    }
}

} // namespace

// Menu items may sit in lists of any depth, so each list met is put back on the queue and each map
// is tested for its route. Lists held inside a map are not searched.
bool menuContainsTopSites(const QVariantList &menu)
{
    // Only the letters a to z count, after lowering the case: "/Top-Sites" and "topSites" both
    // become "topsites".
    static const auto reduce = [](const QString &route) {
        QString out;
        for (QChar c : route.toLower())
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                out += c;
        return out;
    };
    static const QString wanted = reduce(routeName(RouteId::TopSites));
    // Breadth first over the nested lists, keeping the maps.
    QQueue<QVariant> pending;
    for (const QVariant &v : menu)
        pending.enqueue(v);
    while (!pending.isEmpty()) {
        const QVariant item = pending.dequeue();
        if (item.metaType().id() == QMetaType::QVariantList) {
            for (const QVariant &v : item.toList())
                pending.enqueue(v);
        } else if (item.metaType().id() == QMetaType::QVariantMap) {
            const QVariant route = item.toMap().value(QStringLiteral("route"));
            if (route.isValid() && reduce(route.toString()) == wanted)
                return true;
        }
    }
    return false;
}

HomeScreenState::HomeScreenState(Collaborators collaborators, QObject *parent)
    : HomeScreenState(collaborators, Timing{}, parent)
{
}

HomeScreenState::HomeScreenState(Collaborators collaborators, Timing timing, QObject *parent)
    : PageState(parent)
    , m_c(collaborators)
    , m_timing(timing)
    , m_notices(new HomeNotices({m_c.config, m_c.noticeRecords, m_c.links, m_c.dialogs}, this))
    , m_usageCard(new PlanUsageCardState({m_c.account, m_c.vpn, m_c.hosts, m_c.dialogs, m_c.navigation, m_c.expiryRecord,
                                          m_c.texts, m_c.clock},
                                         this))
    , m_searchBar(new HomeSearchBarState(m_c.config, m_c.links, this))
{
    connect(m_notices, &HomeNotices::noticeChanged, this, &HomeScreenState::barsChanged);
    // The starting values that onVpnControllerChanged compares with. onStart reads them again,
    // because the controller can change between construction and start while nothing listens yet.
    m_lastTunneled = m_c.vpn.tunneled();
    m_lastInternetState = int(m_c.vpn.internetState());
    m_globalMode = m_c.vpn.globalMode();
    m_statusKey = tunnelStatusKey();
}

HomeScreenState::~HomeScreenState()
{
    *m_alive = false;
    // Called while this class's part of the object still exists; from a base destructor a virtual
    // call would no longer reach onDispose.
    dispose();
}

void HomeScreenState::onStart()
{
    trackConnection(connect(&m_c.vpn, &VpnController::changed, this, &HomeScreenState::onVpnControllerChanged));
    trackConnection(m_c.account.onChanged(this, [this] { onUserSessionChanged(); }));
    trackConnection(m_c.menus.onChanged(this, [this] { Q_EMIT menusChanged(); }));
    trackConnection(m_c.config.onApplied(this, [this] { Q_EMIT barsChanged(); }));
    m_usageCard->start();
    m_lastTunneled = m_c.vpn.tunneled();
    m_lastInternetState = int(m_c.vpn.internetState());
    m_globalMode = m_c.vpn.globalMode();
    recomputeStatus();
    // A tunnel that was up before the page started brings no change to react to, so the refresh
    // timer starts here.
    if (m_c.vpn.isConnected())
        startStatusRefreshTimer();
    Q_EMIT modeChanged();
    showPlanExpiryNotice();
    m_notices->startHomePopup();
    m_c.dialogs.showPageTour(QStringLiteral("home"));
    // Quietly: no busy dialog, no configuration fetch, nothing shown without an update.
    startDetached(m_c.updates.checkForUpdate(UpdateCheckOptions{false, false, false}));
}

// Gives the whole days to announce, or none when there is nothing to say: not signed in, a free
// plan, or more than seven days left. A missing plan type counts as free.
std::optional<int> planExpiryNoticeDays(bool signedIn, std::chrono::milliseconds remaining,
                                        const std::optional<QString> &planType)
{
    if (!signedIn || planType.value_or(QStringLiteral("free")) == QLatin1String("free"))
        return std::nullopt;
    // The cast drops the part day: 7 days 23 hours gives 7 and is announced, 8 days gives 8 and is
    // not. Time already run out, say -3 days, is raised to 0 below.
    const auto days = std::chrono::duration_cast<std::chrono::days>(remaining).count();
    if (days > 7)
        return std::nullopt;
    return int(std::max<decltype(days)>(days, 0));
}

void HomeScreenState::showPlanExpiryNotice()
{
    const std::optional<int> days =
        planExpiryNoticeDays(m_c.account.isAccountValid(), m_c.account.remainingTime(), m_c.account.planType());
    if (days)
        m_c.dialogs.showExpiryNotice(*days);
}

void HomeScreenState::onDispose()
{
    *m_alive = false;
    // The flag above is cleared first, so a coroutine that resumes later ends at its next check
    // instead of working on a disposed page.
    stopStatusRefresh();
    m_notices->dispose();
    m_usageCard->dispose();
}

bool HomeScreenState::noticeBarShown() const
{
    // The notice bar and the search bar exclude each other, as each needs the opposite value of
    // m_altFlavor.
    return !m_altFlavor && m_notices->noticeShown();
}

bool HomeScreenState::searchBarShown() const
{
    // Without a configured value the bar counts as switched on.
    return m_altFlavor && isTruthy(m_c.config.configValue(latin1(kConfigSearchBarStatus)).value_or(QStringLiteral("1")));
}

void HomeScreenState::showHomePopupOnResume(bool popupWasOpen)
{
    if (!isDisposed())
        m_notices->startHomePopup(popupWasOpen);
}

void HomeScreenState::sharePressed()
{
    m_c.navigation.dispatchAction(routeName(RouteId::Share));
}

bool HomeScreenState::showInternetUnverified() const
{
    // True while the tunnel stays up after a failed check: a negative state is a failure, and with
    // disconnectOnTestFailure on, the failure leads to a switch-off instead of this hint.
    return m_lastTunneled && m_lastInternetState < 0 && !m_c.vpn.disconnectOnTestFailure();
}

void HomeScreenState::setAltFlavor(bool alt)
{
    if (alt == m_altFlavor)
        return;
    m_altFlavor = alt;
    Q_EMIT modeChanged();
    // The flavour also decides which of the two bars may show.
    Q_EMIT barsChanged();
}

int HomeScreenState::menuIcon() const
{
    return vx::menuIcon(QStringLiteral("menu"), m_altFlavor).value_or(MenuGlyph{}).codePoint;
}

bool HomeScreenState::menuIconMirrored() const
{
    return vx::menuIcon(QStringLiteral("menu"), m_altFlavor).value_or(MenuGlyph{}).mirrored;
}

QColor HomeScreenState::modeColor() const
{
    if (m_altFlavor)
        return QColor::fromRgba(m_globalMode ? 0xFFF8B500 : 0xFFEB363A);
    return QColor::fromRgba(m_globalMode ? 0xFFF76525 : 0xFF0EBA6C);
}

QColor HomeScreenState::glyphColor() const
{
    return m_altFlavor && m_globalMode ? QColor::fromRgba(0xFF805600) : modeColor();
}

QColor HomeScreenState::buttonBackground() const
{
    return QColor::fromRgba(m_altFlavor ? 0xFFE6E5E0 : 0xFF122439);
}

qreal HomeScreenState::ringOpacity() const
{
    // Full strength also covers the stretch where the tunnel is up but the status still waits for
    // the internet verdict. Before the tunnel is up, connecting shows at half.
    const bool full = m_statusKey == QLatin1String(homestatus::kConnected)
                      || (m_lastTunneled && m_statusKey == QLatin1String(homestatus::kConnecting));
    return full ? 1.0 : 0.5;
}

int HomeScreenState::arcCount() const
{
    return m_statusKey == QLatin1String(homestatus::kConnected) ? 30 : 12;
}

bool HomeScreenState::spinning() const
{
    return m_statusKey == QLatin1String(homestatus::kConnecting)
           || m_statusKey == QLatin1String(homestatus::kDisconnecting);
}

bool HomeScreenState::reverse() const
{
    return m_statusKey == QLatin1String(homestatus::kDisconnecting);
}

bool HomeScreenState::glowing() const
{
    return m_statusKey == QLatin1String(homestatus::kConnected);
}

QString HomeScreenState::connectionImage() const
{
    return QStringLiteral("assets/images/themes/") + (m_altFlavor ? QStringLiteral("pirn") : QStringLiteral("velmorix"))
           + QStringLiteral("/connection") + (m_globalMode ? QStringLiteral("_global") : QString())
           + QStringLiteral(".png");
}

bool HomeScreenState::accountValid() const
{
    return m_c.account.isAccountValid();
}

bool HomeScreenState::hasUser() const
{
    return m_c.account.hasUser();
}

bool HomeScreenState::statusRefreshRunning() const
{
    return m_statusTimer && m_statusTimer->isActive();
}

// Derives the key from the tunnel and the run flags; the order of the tests matters. A requested
// cancel comes first, so the page shows disconnecting even while the tunnel is still up. The flags
// do not tell which way a run is going, so beginConnectionToggle sets the first key itself.
QString HomeScreenState::tunnelStatusKey() const
{
    const bool tunneled = m_c.vpn.tunneled();
    if (m_cancelRequested && m_toggleInProgress)
        return text(homestatus::kDisconnecting);
    if (m_toggleInProgress && !tunneled)
        return text(homestatus::kDisconnecting);
    if (!m_toggleInProgress && !tunneled)
        return text(homestatus::kDisconnected);
    if (m_toggleInProgress)
        return text(homestatus::kConnecting);
    // With no run going, a verdict of either kind reads as connected, a failed one too; only a
    // pending check on a controller not yet connected reads as connecting.
    if (m_c.vpn.isConnected() || m_c.vpn.internetState() != VpnController::InternetState::Pending)
        return text(homestatus::kConnected);
    return text(homestatus::kConnecting);
}

void HomeScreenState::recomputeStatus()
{
    m_statusKey = tunnelStatusKey();
    Q_EMIT statusChanged();
}

void HomeScreenState::beginConnectionToggle()
{
    m_cancelRequested = false;
    m_toggleInProgress = true;
    // Each run may show the failure dialog once more.
    m_failureShown = false;
    // Written directly, because with the flag just set tunnelStatusKey would give the opposite: a
    // run without a tunnel reads there as disconnecting, one with a tunnel as connecting.
    m_statusKey = text(m_c.vpn.tunneled() ? homestatus::kDisconnecting : homestatus::kConnecting);
    Q_EMIT statusChanged();
}

void HomeScreenState::endConnectionToggle()
{
    // Cleared before the status is recomputed, since tunnelStatusKey reads it.
    m_toggleInProgress = false;
    recomputeStatus();
}

void HomeScreenState::cancelConnectAttempt()
{
    // The flag does not interrupt connectRun, which finds it at its next check between steps. The
    // switch-off below starts at once and is not waited for.
    m_cancelRequested = true;
    recomputeStatus();
    startDetached(m_c.vpn.disconnectTunnel(true));
}

void HomeScreenState::startStatusRefreshTimer()
{
    if (isDisposed())
        return;
    // Read before the timer is replaced, so that a mere restart emits no signal.
    const bool wasRunning = statusRefreshRunning();
    // Deleted later, not at once: a restart can come from a controller change made within the old
    // timer's own tick.
    if (m_statusTimer)
        m_statusTimer->deleteLater();
    m_statusTimer = createTimer(m_timing.statusRefresh, false, [this] { startDetached(refreshTick()); });
    m_statusTimer->start();
    if (!wasRunning)
        Q_EMIT statusChanged();
}

void HomeScreenState::stopStatusRefresh()
{
    if (!m_statusTimer)
        return;
    m_statusTimer->stop();
    m_statusTimer->deleteLater();
    m_statusTimer = nullptr;
    Q_EMIT statusChanged();
}

QCoro::Task<> HomeScreenState::refreshTick()
{
    auto alive = m_alive;
    // An invalid account skips its refresh, but the tunnel status is still refreshed. The interval
    // handed over is a minimum, so ticks may come more often than account refreshes.
    if (m_c.account.isAccountValid()) {
        co_await m_c.account.refreshUser(std::nullopt, false, m_timing.userRefreshInterval);
        if (!*alive)
            co_return;
    }
    co_await m_c.vpn.refreshTunnelStatus(std::nullopt, false, true);
}

void HomeScreenState::showConnectionFailedOnce()
{
    // The procedure and the tunnel listener can both see one failed attempt.
    if (m_failureShown)
        return;
    m_failureShown = true;
    m_c.dialogs.showConnectionFailed();
}

void HomeScreenState::onVpnControllerChanged()
{
    const bool tunneled = m_c.vpn.tunneled();
    const int internet = int(m_c.vpn.internetState());
    // The controller has one signal for all its changes, so the stored values tell whether the
    // tunnel or the verdict moved. Without this test, unrelated changes would restart the refresh
    // timer.
    if (tunneled != m_lastTunneled || internet != m_lastInternetState) {
        // Must be read before the stored values are overwritten. If the state was tunnel up with a
        // failed check and the tunnel is now down, this is true and the failure is shown, provided
        // disconnectOnTestFailure is on.
        const bool wasFailed = m_lastTunneled && m_lastInternetState < 0;
        m_lastTunneled = tunneled;
        m_lastInternetState = internet;
        recomputeStatus();
        if (m_c.vpn.isConnected()) {
            startStatusRefreshTimer();
        } else {
            stopStatusRefresh();
            if (wasFailed && !tunneled && m_c.vpn.disconnectOnTestFailure())
                showConnectionFailedOnce();
        }
    }
    // Compared apart from the tunnel, because the mode can change while the connection stays as it
    // is.
    if (m_c.vpn.globalMode() != m_globalMode) {
        m_globalMode = m_c.vpn.globalMode();
        Q_EMIT modeChanged();
    }
}

void HomeScreenState::onUserSessionChanged()
{
    Q_EMIT userChanged();
    const std::optional<QString> plan = m_c.account.planType();
    // Drops a selection the plan does not cover: a free plan loses "vip" and "regular" nodes, any
    // other plan but "vip" loses only "vip" ones. Without a record there is no plan to judge by,
    // and the selection stays.
    if (plan && *plan != QLatin1String("vip")) {
        const QString type = m_c.nodes.selectedType();
        if (type == QLatin1String("vip") || (type == QLatin1String("regular") && *plan == QLatin1String("free"))) {
            // After the current frame: the listeners of this change run first.
            QTimer::singleShot(0, this, [this] { startDetached(m_c.nodes.clearNodeSelection()); });
        }
    }
    // Another user may have other tours to see.
    m_c.dialogs.showPageTour(QStringLiteral("home"));
}

// A valid account may connect at once. Otherwise there must be a user with at least one full
// second left and some data: 999 ms is refused, as is "0 B".
bool HomeScreenState::allowedToConnect() const
{
    if (m_c.account.isAccountValid())
        return true;
    return m_c.account.hasUser() && m_c.account.remainingTime() >= std::chrono::seconds(1)
           && m_c.account.remainingDataText() != kNoData;
}

void HomeScreenState::connectPressed()
{
    startDetached(onConnectPressed());
}

QCoro::Task<> HomeScreenState::onConnectPressed()
{
    auto alive = m_alive;
    if (allowedToConnect()) {
        co_await toggleConnection();
        if (!*alive)
            co_return;
        // Shown once the toggle returns, whatever its outcome, so also after a failed run or a
        // press that only cancelled one.
        m_c.adverts.showInterstitialAd(QStringLiteral("connect"));
        co_return;
    }
    // Having failed allowedToConnect, a user with time left can only be out of data, and gets the
    // account prompt. The others get the guest offer, with the connection following if they
    // accept.
    if (!m_c.account.hasUser() || m_c.account.remainingTime() < std::chrono::seconds(1))
        m_c.dialogs.offerGuestMode(true);
    else
        m_c.dialogs.promptAccountRequired(false);
}

void HomeScreenState::signInPressed()
{
    if (!m_c.account.hasUser() || m_c.account.remainingTime() < std::chrono::seconds(1))
        m_c.dialogs.offerGuestMode(false);
    else
        m_c.dialogs.showGuestStatus();
}

QObject *HomeScreenState::makeRegionPanel(QObject *owner)
{
    return m_regionPanels ? m_regionPanels(owner) : nullptr;
}

QObject *HomeScreenState::makeCheckInView(QObject *owner)
{
    return m_checkIns ? m_checkIns(owner) : nullptr;
}

void HomeScreenState::menuPressed()
{
    m_c.navigation.dispatchAction(routeName(RouteId::Menu));
}

void HomeScreenState::appBarItemPressed(int index)
{
    const QVariantList items = m_c.menus.appBarMenuItems();
    // The list is read afresh at the press and may have become shorter than the one the view drew.
    if (index < 0 || index >= items.size())
        return;
    m_c.navigation.dispatchAction(items.at(index).toMap().value(QStringLiteral("route")).toString());
}

// Only one run goes at a time. A press during a run cancels it if the controller is not connected
// and no cancel was asked before; otherwise the press does nothing.
QCoro::Task<> HomeScreenState::toggleConnection()
{
    if (m_toggleInProgress) {
        if (!m_c.vpn.isConnected() && !m_cancelRequested) {
            m_c.events.logEvent(text(connectevent::kClick), {{QStringLiteral("type"), QStringLiteral("cancel")}});
            cancelConnectAttempt();
            m_c.events.logEvent(text(connectevent::kCancel), {{QStringLiteral("type"), QStringLiteral("user action")}});
        }
        co_return;
    }
    auto alive = m_alive;
    beginConnectionToggle();
    std::optional<QString> failure;
    try {
        co_await connectRun();
    } catch (const TunnelServiceMissing &e) {
        // The text is copied because the exception ends with this handler, while the dialog waits
        // until the run is closed. Other failures are only logged, and the toggle ends the same
        // way.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        logDebug(QStringLiteral("[home] connect run ended: ") + describeCurrentException());
    }
    // A page that is gone has no flags to reset and nothing to show.
    if (!*alive)
        co_return;
    endConnectionToggle();
    if (failure)
        m_c.dialogs.showFailure(*failure);
    // The haptic feedback a run ends with has no counterpart on the desktop.
}

// False means only that the time ran out. True also covers the cases without a verdict to wait
// for: the tunnel went down, disconnectOnTestFailure is off, or the page is gone, which the caller
// checks for itself.
QCoro::Task<bool> HomeScreenState::waitForVerdict()
{
    auto alive = m_alive;
    // Bounded by the longest check the configuration allows: the wait never hangs.
    const auto deadline = std::chrono::steady_clock::now() + m_c.internet.verdictWaitBound();
    while (m_c.vpn.tunneled() && m_c.vpn.disconnectOnTestFailure()
           && m_c.vpn.internetState() == VpnController::InternetState::Pending) {
        // The loop tests the verdict before the deadline, so one that arrives during the last
        // sleep still counts. The wait can overrun by about one poll: with a bound of 10 s and a
        // poll of 200 ms it ends near 10.2 s.
        if (std::chrono::steady_clock::now() >= deadline)
            co_return false;
        co_await sleepFor(m_timing.verdictPoll);
        if (!*alive)
            co_return true;
    }
    co_return true;
}

// A run switches off when the tunnel is up, otherwise on. Switching on goes from the account, plan
// and node checks to the pushes, the tunnel and the verdict, and m_cancelRequested is read between
// steps because a cancel does not stop a wait already going.
QCoro::Task<> HomeScreenState::connectRun()
{
    auto alive = m_alive;
    VpnController &vpn = m_c.vpn;
    const auto type = [](const char *t) { return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(t)}}; };

    if (vpn.tunneled()) {
        m_c.events.logEvent(text(connectevent::kClick), type("off"));
        co_await vpn.disconnectTunnel(true);
        if (!*alive)
            co_return;
        m_c.events.logEvent(text(connectevent::kOff));
        co_return;
    }

    m_c.events.logEvent(text(connectevent::kClick), type("on"));
    if (m_c.account.isAccountValid()) {
        // Refreshed before the plan is judged, so that time and data are current. No minimum
        // interval is given here, unlike in refreshTick.
        co_await m_c.account.refreshUser(m_c.nodes.selectionKey(), true, std::nullopt);
        if (!*alive)
            co_return;
    }
    if (m_cancelRequested)
        co_return;

    // Before any API host has answered, the record may be stale: the plan is not judged.
    const bool planOut = m_c.account.remainingTime() < std::chrono::seconds(1)
                         || m_c.account.remainingDataText() == kNoData;
    // With 0 s left and no host chosen, the run goes on to connect; with a host chosen it ends
    // here.
    if (planOut && m_c.hosts.hostChosen()) {
        if (!isDisposed())
            m_c.dialogs.showPlanExpired(m_c.account.isAccountValid());
        m_c.events.logEvent(text(connectevent::kCancel), type("plan expired"));
        co_return;
    }

    if (!m_c.nodes.hasSelection()) {
        if (!isDisposed())
            m_c.dialogs.showNoLocation(m_c.account.planType());
        m_c.events.logEvent(text(connectevent::kCancel), type("invalid node"));
        co_return;
    }
    if (m_cancelRequested)
        co_return;

    {
        // Started together; the controller's locks order them.
        auto failure = std::make_shared<std::exception_ptr>();
        // QCoro tasks start when called, so all three are under way before the first wait.
        // keepFailure lets each be awaited to its end, so a failure in one does not leave the
        // others running behind an early exit.
        auto token = keepFailure(vpn.pushTunnelToken(), failure);
        auto server = keepFailure(vpn.pushTunnelServer(), failure);
        auto routing = keepFailure(vpn.pushRoutingMode(false), failure);
        co_await std::move(token);
        co_await std::move(server);
        co_await std::move(routing);
        if (!*alive)
            co_return;
        // Leaves the run here; toggleConnection catches it, and no tunnel is started.
        if (*failure)
            std::rethrow_exception(*failure);
    }
    if (m_cancelRequested)
        co_return;

    co_await vpn.connectTunnel(false);
    if (!*alive)
        co_return;
    // Logged as soon as the tunnel is up, before the verdict, so a run that fails its check may
    // have logged this event too.
    if (vpn.tunneled())
        m_c.events.logEvent(text(connectevent::kOn));

    const bool verdictInTime = co_await waitForVerdict();
    if (!*alive)
        co_return;

    // The tunnel may have come up after cancelConnectAttempt asked for the switch-off, so it is
    // switched off again. Testing this before the verdict keeps a cancelled run from being
    // reported as failed.
    if (m_cancelRequested) {
        co_await vpn.disconnectTunnel(true);
        if (!*alive)
            co_return;
        m_c.events.logEvent(text(connectevent::kOff), type("cancel"));
        co_return;
    }

    if (!verdictInTime) {
        // No verdict in time counts as a failed check: the tunnel does not stay up unverified.
        logMessage(QStringLiteral("[home] no internet verdict in time; switching the tunnel off"));
        co_await vpn.disconnectTunnel(true);
        if (!*alive)
            co_return;
    }

    // A run out of time also comes through here after its switch-off. The listener may have shown
    // the dialog already, so the call that shows it once is used.
    if (!vpn.isConnected()) {
        showConnectionFailedOnce();
        m_c.telemetry.recordTelemetry(text(connectevent::kTelemetryFail), QStringLiteral("VPN connection failed"));
        co_return;
    }

    // A run can get this far without a chosen host, since the plan check lets it pass; the hosts
    // are then tested again.
    if (!m_c.hosts.hostChosen())
        m_c.hosts.recheckHostsSilently();
    if (menuContainsTopSites(m_c.menus.sideMenuSections()) && !isDisposed() && m_c.preferences.showSitesOnConnect())
        m_c.navigation.openTopSitesOnConnect();
    m_c.telemetry.recordTelemetry(text(connectevent::kTelemetrySuccess), QStringLiteral("VPN Connected"));
}

} // namespace vx
