/*
 * Drives the tunnel with named commands over a platform method channel and keeps the tunnel and
 * internet state that analytics, telemetry and listeners see. Server and routing changes take the
 * config lock for their whole run and the tunnel lock for each stop, send or start within it. A
 * change that needs a restart queues a silent stop, sends the new arguments and switches on again,
 * unless disconnectTunnel has raised the stop counter meanwhile. After a switch the status is
 * polled; with the native library in use it is not queried, and the state follows the expected
 * outcome instead.
 */
#include "vpn/vpn_controller.h"

#include <QMetaMethod>

#include "core/latin1.h"
#include "platform/analytics_service.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "core/clock.h"
#include "core/page_presence.h"
#include "core/logging.h"
#include "platform/preference_store.h"
#include "core/remote_config.h"
#include "core/telemetry.h"
#include "platform/method_channel.h"
#include "platform/vpn_channel_factory.h"
#include "vpn/tunnel_values.h"

#include <QCoreApplication>
#include <QFileInfo>


namespace vx {

namespace {

const QString kTunneled = latin1("tunneled");
const QString kConnected = latin1("connected");
const QString kGlobalMode = latin1("global_mode");

// Values from the backend go to the tunnel only in their expected form.
bool isServerValid(const TunnelServer &node)
{
    // An empty field counts as not set and passes. The ip field may hold a host name, because
    // resolveServerIp looks it up before sending. The TLS mode is checked separately in
    // sendTunnelServer.
    const bool ipOk = node.ip.isEmpty() || isIpAddress(node.ip) || isHostName(node.ip);
    const bool portOk = node.port.isEmpty() || isPortNumber(node.port);
    const bool hostOk = node.host.isEmpty() || isHostName(node.host);
    const bool dnsOk = node.dnsProtocol.isEmpty() || isModeWord(node.dnsProtocol);
    return ipOk && portOk && hostOk && dnsOk;
}

} // namespace

TunnelServiceMissing::TunnelServiceMissing(const Translator &texts)
    : std::runtime_error(texts.translate(QString::fromLatin1(kTunnelServiceMissingKey)).toStdString())
{
}

// Native mode is decided here by whether the library file exists. Seams left empty have fallbacks:
// the channel is created on first use, and lookups go to resolveFirstAddress.
VpnController::VpnController(PreferenceStore &preferences, const TunnelDeviceSource &device,
                             const PagePresence &pages, AnalyticsService &analytics, const Translator &texts,
                             TelemetryAttributes &telemetry, const ConfigValues &config, TunnelSeams seams,
                             QObject *parent)
    : QObject(parent)
    , m_channel(std::move(seams.channel))
    , m_nativePath(seams.nativeTunnelPath.value_or(defaultNativeTunnelPath()))
    , m_useNative(!m_nativePath.isEmpty() && QFileInfo::exists(m_nativePath))
    , m_sleep(std::move(seams.sleep))
    , m_resolve(std::move(seams.resolve))
    , m_dnsTimeoutMs(seams.dnsTimeoutMs)
    , m_dnsTimeoutSleep(seams.timers ? Sleep([timers = seams.timers](std::chrono::milliseconds delay) {
        return timers->sleep(delay);
    })
                                     : Sleep())
    , m_preferences(preferences)
    , m_device(device)
    , m_pages(pages)
    , m_analytics(analytics)
    , m_texts(texts)
    , m_telemetry(telemetry)
    , m_config(config)
{
}

VpnController::~VpnController() = default;

QString VpnController::securityVersionKey()
{
    return BuildSettings::string(latin1("tunnel_security_version_key"));
}

QString VpnController::signKey()
{
    return BuildSettings::string(latin1("tunnel_sign_key"));
}

MethodChannel *VpnController::channel()
{
    if (!m_channel)
        m_channel = createVpnChannel();
    return m_channel.get();
}

QString VpnController::nativeTunnelPathFor(const QString &executableDir)
{
    // "/opt/app/bin" and "/opt/app/bin/" both give "/opt/app/bin/../Frameworks/core.dylib".
    QString dir = executableDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + latin1("../Frameworks/core.dylib");
}

QString VpnController::defaultNativeTunnelPath()
{
    // Without an application object Qt cannot tell the path, so the process link is used.
    QString executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : latin1("/proc/self/exe");
    // Follows symbolic links, so the library is sought beside the real executable. The result is
    // empty for a file that does not exist, and then the path stays as it was.
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    if (!resolved.isEmpty())
        executable = resolved;
    return nativeTunnelPathFor(QFileInfo(executable).absolutePath());
}

// ---- bridge

QCoro::Task<VpnController::CallResult> VpnController::callChannel(QString method, QVariantMap arguments)
{
    channel();
    const std::shared_ptr<MethodChannel> target = m_channel; // kept alive for the call
    // Carries the error out of the handler, because co_await is not allowed inside a catch block.
    QString platformFailure;
    try {
        QVariant answer = co_await target->invokeMethod(method, arguments);
        co_return CallResult{true, answer};
    } catch (const PlatformError &e) {
        // A failed status query must reach refreshStatus as an exception; an empty answer would
        // read as a tunnel that is off.
        if (method == QLatin1String("get_status"))
            throw;
        platformFailure = QString::fromUtf8(e.what());
    } catch (const ChannelError &e) {
        if (method == QLatin1String("get_status"))
            throw;
        logDebug(latin1("[tunnel] ") + method + latin1(" not delivered: ") + QString::fromUtf8(e.what()));
        CallResult result;
        // Kept apart from other failures so that sendTunnelOn can give up at once instead of
        // polling.
        result.unavailable = e.kind() == ChannelError::Kind::Unavailable;
        co_return result;
    }
    co_await reportToTunnelLog(method + latin1(": ") + platformFailure);
    co_return CallResult{};
}

QCoro::Task<QVariant> VpnController::invokeVpnChannel(QString method, QVariantMap arguments)
{
    // Drops the success flag: a failed command gives an invalid value. Code that must tell failure
    // from an empty answer uses callChannel.
    const CallResult result = co_await callChannel(method, arguments);
    co_return result.value;
}

QCoro::Task<> VpnController::reportToTunnelLog(QString message)
{
    channel();
    const std::shared_ptr<MethodChannel> target = m_channel; // kept alive for the call
    // Goes to the channel directly and swallows errors. Through callChannel, a failing "print"
    // would report itself again and again.
    try {
        const QVariantMap arguments{{latin1("message"), message}};
        co_await target->invokeMethod(latin1("print"), arguments);
    } catch (...) {
    }
}

QCoro::Task<> VpnController::initTunnel()
{
    if (m_useNative) {
        QString error;
        if (!m_native.load(m_nativePath, &error))
            logDebug(latin1("[native] init error ") + m_nativePath + latin1(" -> ") + error);
    }
    const bool agreed = m_preferences.value(pref::privacyPolicyAgreed);
    // Access is asked for once the privacy policy has been agreed to, or regardless of it when the
    // native library is in use.
    if (agreed || m_useNative)
        co_await requestTunnelAccess();
    co_await tunnelInit();
    // Not waited for, so a slow property query does not hold back the ready latch.
    startDetached(fetchTunnelProperties());
    m_tunnelReady.open();
}

QCoro::Task<> VpnController::requestTunnelAccess()
{
    co_await invokeVpnChannel(latin1("access"));
}

QCoro::Task<> VpnController::tunnelInit()
{
    const TunnelDevice device = m_device.tunnelDevice();
    const QString app = appWord().toLower();
    const QString name = device.name.toLower();
    const QString brand = device.brand.toLower();
    const QString model = device.modelId.toLower();
    const QString os = osVersion().toLower();
    const QVariantMap arguments{{latin1("app"), app},
                                {latin1("device_name"), name},
                                {latin1("device_brand"), brand},
                                {latin1("device_model"), model},
                                {latin1("device_os_version"), os}};
    co_await invokeVpnChannel(latin1("init"), arguments);
    // The library gets the same lower-case values as the channel.
    if (m_useNative)
        m_native.tunnelInit(app, name, brand, model, os);
}

QCoro::Task<> VpnController::fetchTunnelProperties()
{
    // Both queries run at once; each writes its own field.
    std::optional<QCoro::Task<>> security;
    std::optional<QCoro::Task<>> sign;
    if (m_securityVersion.isEmpty())
        security.emplace(fetchProperty(true));
    if (m_sign.isEmpty())
        sign.emplace(fetchProperty(false));
    // Tasks start when they are called, so both are already running and the order of these waits
    // does not matter.
    if (security)
        co_await std::move(*security);
    if (sign)
        co_await std::move(*sign);
}

QCoro::Task<> VpnController::fetchProperty(bool security)
{
    const QString key = security ? securityVersionKey() : signKey();
    const std::optional<QString> value = co_await getTunnelVersion(key);
    // The field stays empty, so a later fetch asks again.
    if (!value)
        co_return;
    (security ? m_securityVersion : m_sign) = *value;
}

QCoro::Task<std::optional<QString>> VpnController::getTunnelVersion(QString key)
{
    if (m_useNative)
        co_return m_native.tunnelProperty(key);
    const QVariantMap arguments{{latin1("key"), key}};
    const QVariant answer = co_await invokeVpnChannel(latin1("tunnel_property"), arguments);
    // Keeps a missing property apart from one that is an empty string.
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<QVariant> VpnController::fetchTunnelVersion()
{
    co_return co_await invokeVpnChannel(latin1("get_tunnel_version"));
}

QCoro::Task<> VpnController::refreshStatus(std::optional<bool> assumed)
{
    // No query is made in native mode: the state takes the assumed value, or stays as it is
    // without one.
    if (m_useNative) {
        if (assumed)
            setTunneled(*assumed);
        co_return;
    }
    bool failed = false;
    QVariant answer;
    try {
        answer = co_await invokeVpnChannel(latin1("get_status"));
    } catch (...) {
        failed = true;
    }
    // A real answer outranks the assumption, and an empty answer counts as off. The assumption is
    // used only when the query failed; without one the state is left alone.
    if (!failed)
        setTunneled(answer.isValid() && !answer.isNull() && answer.toBool());
    else if (assumed)
        setTunneled(*assumed);
}

QCoro::Task<> VpnController::refreshTunnelStatus(std::optional<bool> assumed, bool verify, bool notify)
{
    co_await refreshStatus(assumed);
    if (notify)
        Q_EMIT changed();
    if (verify && m_tunneled) {
        // With no check running, the state goes to Verified at once; the check started below may
        // still change it.
        if (m_internetState == InternetState::Pending && m_runningChecks < 1)
            setInternetState(InternetState::Verified);
        startDetached(verifyInternet(false));
    }
}

// ---- state

void VpnController::setTunneled(bool value)
{
    // An unchanged value is skipped only once it has been published, so the first call reports
    // even when it equals the initial state.
    if (value == m_tunneled && m_analytics.defaultParameters().contains(kTunneled))
        return;
    m_tunneled = value;
    m_analytics.setDefaultEventParameters({{kTunneled, value}});
    // A stopped tunnel loses its verification, so the next start does not inherit it.
    if (!value)
        setInternetState(InternetState::Pending);
}

void VpnController::setInternetState(InternetState value)
{
    // Both receivers must already hold the value before an unchanged state is skipped.
    if (value == m_internetState && m_analytics.defaultParameters().contains(kConnected) && m_telemetry.hasAttribute(kConnected))
        return;
    m_internetState = value;
    const int reported = int(value);
    m_analytics.setDefaultEventParameters({{kConnected, reported}});
    m_telemetry.setAttributes({{kConnected, reported}});
}

bool VpnController::isConnected() const
{
    // Unless failed checks are set to disconnect, the internet check has no say and a running
    // tunnel is enough.
    if (!m_disconnectOnFailure)
        return m_tunneled;
    return m_tunneled && m_internetState == InternetState::Verified;
}

bool VpnController::globalMode()
{
    // Read from the preferences once and then kept, so setGlobalMode has to update this copy as
    // well as the store.
    if (!m_globalMode)
        m_globalMode = m_preferences.value(pref::globalMode);
    return *m_globalMode;
}

QString VpnController::dnsMode()
{
    if (!m_dnsMode)
        m_dnsMode = m_preferences.value(pref::dnsMode);
    return *m_dnsMode;
}

QString VpnController::serverKey() const
{
    // Built from the last arguments sent for the selection as "ip|host|port". The ip part is the
    // resolved address when the lookup succeeded, not the configured name.
    return m_lastServerArgs.value(latin1("ip")).toString() + QLatin1Char('|')
           + m_lastServerArgs.value(latin1("hive")).toString() + QLatin1Char('|')
           + m_lastServerArgs.value(latin1("port")).toString();
}

void VpnController::setInternetTestSettings(const QStringList &domains, bool enabled, bool disconnectOnFailure)
{
    m_testDomains = domains;
    m_testEnabled = enabled;
    m_disconnectOnFailure = disconnectOnFailure;
}

QCoro::Task<> VpnController::verifyInternet(bool force)
{
    // A connected receiver takes over the check and must open the latch, or this coroutine does
    // not resume.
    if (isSignalConnected(QMetaMethod::fromSignal(&VpnController::internetCheckDue))) {
        const auto done = std::make_shared<Latch>();
        Q_EMIT internetCheckDue(force, done);
        co_await done->wait();
        co_return;
    }
    // With nobody to run a check, a running tunnel is taken as verified.
    if (m_tunneled) {
        setInternetState(InternetState::Verified);
        Q_EMIT changed();
    }
}

void VpnController::setGlobalMode(bool mode)
{
    if (mode == globalMode() && m_analytics.defaultParameters().contains(kGlobalMode) && m_telemetry.hasAttribute(kGlobalMode))
        return;
    // Set before the detached write, so globalMode answers with the new value while the store is
    // still being updated. The tunnel itself learns of it through pushRoutingMode.
    m_globalMode = mode;
    startDetached(m_preferences.set(pref::globalMode, mode));
    m_analytics.setDefaultEventParameters({{kGlobalMode, mode}});
    m_telemetry.setAttributes({{kGlobalMode, mode}});
    Q_EMIT changed();
}

// ---- commands

QCoro::Task<> VpnController::sleepFor(int ms)
{
    if (m_sleep) {
        co_await m_sleep(ms);
        co_return;
    }
    co_await vx::sleepFor(std::chrono::milliseconds(ms));
}

QCoro::Task<> VpnController::pushTunnelToken()
{
    auto guard = co_await m_tunnelLock.lock();
    co_await sendTunnelToken();
}

QCoro::Task<> VpnController::sendTunnelToken()
{
    // The arguments are rebuilt only with a page on screen; otherwise the last ones are sent
    // again. Without a user, the token and uid go out empty, and a user's name is preferred to the
    // uid.
    if (m_pages.pageOnScreen()) {
        const std::optional<TunnelUser> &user = m_tunnelUser;
        QString uid;
        if (user)
            uid = !user->name.isEmpty() ? user->name : user->uid;
        m_lastTokenArgs = {{latin1("app"), appWord()},
                           {latin1("token"), user ? user->token : QString()},
                           {latin1("uid"), uid},
                           {latin1("device"), m_device.tunnelDevice().id},
                           {latin1("version"), appVersion()}};
    }
    co_await invokeVpnChannel(latin1("set_token"), m_lastTokenArgs);
}

QCoro::Task<> VpnController::pushRoutingMode(bool applyNow)
{
    // Held over stop, send and restart, so two changes cannot mix. It is taken before the tunnel
    // lock; the opposite order could leave two coroutines waiting for each other.
    auto guard = co_await m_configLock.lock();
    co_await applyRoutingMode(applyNow);
}

QCoro::Task<> VpnController::applyRoutingMode(bool applyNow)
{
    const bool global = globalMode();
    // Compared after the sends to see whether disconnectTunnel was called in between.
    const quint64 stops = m_stopRequests;
    bool stopped = false;
    if (applyNow && m_useNative) {
        const QString wanted = global ? latin1("on") : latin1("off");
        // A restart is needed only when the state differs from the one last sent. Before the first
        // send the stored state is empty, which also counts as different.
        if (m_lastRoutingArgs.value(latin1("state")).toString() != wanted && m_tunneled) {
            // Queued on the tunnel lock ahead of the routing sends below.
            startDetached(stopForRestart());
            stopped = true;
        }
    }
    {
        // The guard ends with this block, because switchOn below takes the same lock and would
        // otherwise wait for ever.
        auto guard = co_await m_tunnelLock.lock();
        co_await sendForceRouting(global);
    }
    // Skipped when a stop was asked for meanwhile, so the restart does not undo it.
    if (stopped && stops == m_stopRequests)
        co_await switchOn(true);
    if (stopped && !m_tunneled)
        Q_EMIT changed(); // the stop was silent, and the tunnel stays off
}

QCoro::Task<> VpnController::sendForceRouting(bool global)
{
    m_lastRoutingArgs = {{latin1("state"), global ? latin1("on") : latin1("off")}};
    co_await invokeVpnChannel(latin1("set_force_routing"), m_lastRoutingArgs);
    // Split rules matter only when routing is not forced for all traffic.
    if (global)
        co_return;
    QString rules = m_config.value(latin1(kConfigSplitTunnelRules), QString());
    if (!isRulesText(rules)) {
        logMessage(latin1("[tunnel] split rules of the configuration refused: not plain text"));
        // The empty text is still sent, so the refused rules are not passed on.
        rules.clear();
    }
    m_lastRulesArgs = {{latin1("rules"), rules}};
    co_await invokeVpnChannel(latin1("set_rules"), m_lastRulesArgs);
}

VpnController::ServerArgs VpnController::serverArgsOf(const std::optional<TunnelServer> &node)
{
    // A missing or malformed node gives blank arguments with the same keys, so callers can send
    // the result without a special case.
    if (!node || !isServerValid(*node)) {
        return {{latin1("ip"), QString()},
                {latin1("port"), QString()},
                {latin1("hive"), QString()},
                {latin1("dnsProtocol"), latin1("tls")},
                {latin1("ipv6Enable"), latin1("off")}};
    }
    return {{latin1("ip"), node->ip},
            {latin1("port"), node->port},
            {latin1("hive"), node->host},
            {latin1("dnsProtocol"), node->dnsProtocol.isEmpty() ? latin1("tls") : node->dnsProtocol},
            {latin1("ipv6Enable"), node->ipv6Enable ? latin1("on") : latin1("off")}};
}

QCoro::Task<> VpnController::pushTunnelServer(std::optional<TunnelServer> node)
{
    auto guard = co_await m_configLock.lock();
    co_await applyTunnelServer(std::move(node));
}

QCoro::Task<> VpnController::applyTunnelServer(std::optional<TunnelServer> node)
{
    // Read before the stop is queued, since the stop clears it.
    const bool wasOn = m_tunneled;
    const quint64 stops = m_stopRequests;
    if (wasOn)
        startDetached(stopForRestart()); // queued ahead of the server sends
    {
        // As in applyRoutingMode, the lock must be free again before switchOn.
        auto guard = co_await m_tunnelLock.lock();
        co_await sendTunnelServer(std::move(node));
    }
    // A stop asked for meanwhile (a cleared selection, the user) outranks the restart.
    if (wasOn && stops == m_stopRequests)
        co_await switchOn(true);
    if (wasOn && !m_tunneled)
        Q_EMIT changed(); // the stop was silent, and the tunnel stays off
}

QCoro::Task<std::optional<QString>> VpnController::lookupAddress(QString host)
{
    if (m_resolve)
        co_return co_await m_resolve(host);
    co_return co_await resolveFirstAddress(host);
}

// The arguments are held by reference across waits, so the caller must await this while they are
// still in scope.
QCoro::Task<> VpnController::resolveServerIp(ServerArgs &args)
{
    const QString ip = args.value(latin1("ip")).toString();
    if (ip.isEmpty())
        co_return;
    // Bounded, so a slow resolver cannot hold the tunnel lock for long.
    QCoro::Task<std::optional<QString>> lookup = lookupAddress(ip);
    const std::optional<QString> address = co_await withinTimeBound(std::move(lookup), m_dnsTimeoutMs, m_dnsTimeoutSleep);
    // After a failure or timeout the original text stays, and the tunnel receives the host name
    // itself.
    if (address && !address->isEmpty())
        args.insert(latin1("ip"), *address);
}

QCoro::Task<> VpnController::sendTunnelServer(std::optional<TunnelServer> node)
{
    // Without a page on screen, the last server arguments and TLS mode are used again.
    if (m_pages.pageOnScreen()) {
        const std::optional<TunnelServer> &selected = m_selectedServer;
        if (selected && !isServerValid(*selected))
            logMessage(latin1("[tunnel] selected server refused: malformed address, port or host"));
        m_lastServerArgs = serverArgsOf(selected);
        // The selected node's mode comes first, then the configured one, then "0". An empty or
        // malformed word falls through to the next.
        const QString configured = m_config.value(latin1(kConfigTlsMode));
        if (selected && isModeWord(selected->tlsMode))
            m_tlsMode = selected->tlsMode;
        else if (isModeWord(configured))
            m_tlsMode = configured;
        else
            m_tlsMode = latin1("0");
    }
    // The given node is sent before the selection, so the last "set_hive" is that of the selection
    // even when the two differ.
    if (node) {
        if (isServerValid(*node)) {
            ServerArgs args = serverArgsOf(node);
            co_await resolveServerIp(args);
            co_await invokeVpnChannel(latin1("set_hive"), args);
        } else {
            logMessage(latin1("[tunnel] server refused: malformed address, port or host"));
        }
    }
    // Resolved on a copy and stored back, so serverKey does not see a change halfway through the
    // lookup.
    ServerArgs selectedArgs = m_lastServerArgs;
    co_await resolveServerIp(selectedArgs);
    m_lastServerArgs = selectedArgs;
    co_await invokeVpnChannel(latin1("set_hive"), m_lastServerArgs);
}

QCoro::Task<> VpnController::connectTunnel(bool markVerified)
{
    // False stands for a missing tunnel service. When "on" is refused or the tunnel does not come
    // up in time, this returns normally, so callers must look at the tunnel state.
    const bool switched = co_await switchOn(markVerified);
    if (!switched)
        throw TunnelServiceMissing(m_texts);
}

QCoro::Task<bool> VpnController::switchOn(bool markVerified)
{
    auto guard = co_await m_tunnelLock.lock();
    const bool switched = co_await sendTunnelOn(markVerified);
    co_return switched;
}

QCoro::Task<bool> VpnController::sendTunnelOn(bool markVerified)
{
    // Nothing is sent to a running tunnel, so a new TLS or DNS mode takes effect only after a
    // stop.
    if (m_tunneled)
        co_return true;
    const QVariantMap arguments{{latin1("tlsMode"), m_tlsMode}, {latin1("dnsMode"), dnsMode()}};
    const CallResult on = co_await callChannel(latin1("on"), arguments);
    if (on.unavailable) {
        // Nothing to wait for: without a service the tunnel cannot come up.
        logMessage(latin1("[tunnel] not switched on: no tunnel service is running"));
        co_return false;
    }
    // A refused "on" is never taken as on: only the tunnel's own report counts,
    // and the library, which reports nothing, leaves the tunnel off.
    const std::optional<bool> assumed = on.ok ? std::optional<bool>(true) : std::nullopt;
    // A refused "on" is still polled over the channel, whose report decides. The library reports
    // nothing, so there is no point in waiting for it.
    if (on.ok || !m_useNative) {
        co_await refreshStatus(assumed);
        // In native mode an accepted "on" has already set the state above and this loop does not
        // run. Over the channel it ends at the first positive report or after maxStatusPolls
        // further queries.
        for (int polls = 0; !m_tunneled && polls < maxStatusPolls; ++polls) {
            co_await sleepFor(statusPollMs);
            co_await refreshStatus(assumed);
        }
    }
    if (m_tunneled) {
        if (markVerified)
            setInternetState(InternetState::Verified);
        Q_EMIT changed();
    }
    // Must not be awaited: it may call disconnectTunnel, which needs the tunnel lock that the
    // caller still holds.
    startDetached(verifyThenMaybeDisconnect());
    co_return true;
}

QCoro::Task<> VpnController::verifyThenMaybeDisconnect()
{
    co_await verifyInternet(true);
    // Only the last check to end decides; one still running may yet get an answer.
    if (m_runningChecks < 1 && isVerifyingInternet() && m_disconnectOnFailure)
        co_await disconnectTunnel(true);
}

QCoro::Task<> VpnController::disconnectTunnel(bool notify)
{
    // Raised before waiting for the lock, so a restart in progress sees the request while this
    // stop is still queued.
    ++m_stopRequests;
    auto guard = co_await m_tunnelLock.lock();
    co_await sendTunnelOff(notify);
}

// Leaves the stop counter alone; raising it would make the restart that asked for this stop cancel
// itself.
QCoro::Task<> VpnController::stopForRestart()
{
    auto guard = co_await m_tunnelLock.lock();
    co_await sendTunnelOff(false);
}

QCoro::Task<> VpnController::sendTunnelOff(bool notify)
{
    // A tunnel that is already off gets no command, and listeners get no signal even when notify
    // is set.
    if (!m_tunneled)
        co_return;
    co_await invokeVpnChannel(latin1("off"));
    // The assumed "off" applies in native mode or when the query fails; a report that the tunnel
    // is still on outranks it and leads to polling.
    co_await refreshStatus(false);
    for (int polls = 0; m_tunneled && polls < maxStatusPolls; ++polls) {
        co_await sleepFor(statusPollMs);
        co_await refreshStatus(false);
    }
    // With notify unset, the caller must tell listeners itself if the tunnel stays off.
    if (notify)
        Q_EMIT changed();
}

} // namespace vx
