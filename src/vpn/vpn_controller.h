#pragma once

#include "core/async.h"
#include "core/translation.h"
#include "vpn/async_mutex.h"
#include "vpn/native_tunnel_library.h"
#include "vpn/tunnel_records.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace vx {

class AnalyticsService;
class ConfigValues;
class MethodChannel;
class PagePresence;
class PreferenceStore;
class TelemetryAttributes;
class TimerSource;

// Translation key of the message shown when no tunnel service is running.
inline constexpr const char *kTunnelServiceMissingKey = trKey("tunnel_service_not_running");
// Configuration keys: the split routing rules and the tunnel's TLS mode.
inline constexpr auto kConfigSplitTunnelRules = "split_tunnel_rules";
inline constexpr auto kConfigTlsMode = "tls_mode";

// Switching the tunnel on failed at once: no tunnel service answers. what()
// is the message for the user, in the current language.
class TunnelServiceMissing : public std::runtime_error
{
public:
    explicit TunnelServiceMissing(const Translator &texts);
};

// What the tunnel controller reaches the outside through (tests pass their own).
struct TunnelSeams
{
    // The method channel; none: the service's or the simulated tunnel, chosen at first use.
    std::shared_ptr<MethodChannel> channel;
    // The native library; none: beside the executable; empty: no library.
    std::optional<QString> nativeTunnelPath;
    // Waits between status polls; none: the event loop's timers.
    std::function<QCoro::Task<>(int ms)> sleep;
    // Looks up a server's address; none: the system resolver.
    std::function<QCoro::Task<std::optional<QString>>(QString host)> resolve;
    // How long a server's address lookup may take.
    int dnsTimeoutMs = 5000;
    // What that bound is timed on; none: the event loop's timers.
    std::shared_ptr<TimerSource> timers;
};

// The only owner of the tunnel. It reaches the tunnel over the method channel
// and, when the native library sits in the Frameworks folder beside the
// executable's folder, through the library's two functions. It notifies its
// listeners (the `changed` signal) after connects, disconnects, verdict and
// routing-mode changes; the setters of the state never notify on their own.
class VpnController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool tunneled READ tunneled NOTIFY changed)
    Q_PROPERTY(InternetState internetState READ internetState NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool globalMode READ globalMode NOTIFY changed)

public:
    // What the internet check behind the tunnel said; the numbers are what analytics and
    // telemetry receive as "connected".
    enum class InternetState { Failed = -1, Pending = 0, Verified = 1 };
    Q_ENUM(InternetState)

    using ServerArgs = QVariantMap;
    using Sleeper = decltype(TunnelSeams::sleep);
    using Resolver = decltype(TunnelSeams::resolve);

    // Keys of the two tunnel properties: build settings shared with the native tunnel.
    static QString securityVersionKey();
    static QString signKey();
    static constexpr int maxStatusPolls = 30;
    static constexpr int statusPollMs = 500;

    // The device is what the tunnel is told it runs on; the token and server sent to the tunnel
    // are rebuilt only while a page is on screen, else the previous ones go again. The tunnel,
    // internet and routing states go to analytics as default event parameters, and to the
    // telemetry as attributes.
    VpnController(PreferenceStore &preferences, const TunnelDeviceSource &device, const PagePresence &pages,
                  AnalyticsService &analytics, const Translator &texts, TelemetryAttributes &telemetry,
                  const ConfigValues &config, TunnelSeams seams = {}, QObject *parent = nullptr);
    ~VpnController() override;

    MethodChannel *channel();
    bool useNativeTunnel() const { return m_useNative; }

    // "<dir of the resolved executable>/../Frameworks/core.dylib"
    static QString nativeTunnelPathFor(const QString &executableDir);
    static QString defaultNativeTunnelPath();

    // Bridge. Coroutines take their arguments by value: they outlive the caller's expression.
    QCoro::Task<QVariant> invokeVpnChannel(QString method, QVariantMap arguments = {});
    QCoro::Task<> reportToTunnelLog(QString message);
    QCoro::Task<> initTunnel();
    QCoro::Task<> requestTunnelAccess();
    QCoro::Task<> fetchTunnelProperties();
    QCoro::Task<std::optional<QString>> getTunnelVersion(QString key);
    QCoro::Task<QVariant> fetchTunnelVersion();
    QCoro::Task<> refreshTunnelStatus(std::optional<bool> assumed = std::nullopt, bool verify = false,
                                      bool notify = false);
    bool tunnelReady() const { return m_tunnelReady.isOpen(); }

    // Commands, under the two locks.
    QCoro::Task<> pushTunnelToken();
    QCoro::Task<> pushRoutingMode(bool applyNow = false);
    QCoro::Task<> pushTunnelServer(std::optional<TunnelServer> node = std::nullopt);
    // Throws TunnelServiceMissing, without waiting for the tunnel, when no tunnel service answers.
    QCoro::Task<> connectTunnel(bool markVerified = false);
    QCoro::Task<> disconnectTunnel(bool notify = true);
    void setGlobalMode(bool mode);

    // Internet verification: runs the plugged-in check; without one, a tunnel
    // that is on counts as verified.
    QCoro::Task<> verifyInternet(bool force = false);

    // The signed-in user the tunnel is told about; none when signed out.
    void setTunnelUser(std::optional<TunnelUser> user) { m_tunnelUser = std::move(user); }
    // The selected node the tunnel is told about; none without a selection.
    void setSelectedServer(std::optional<TunnelServer> server) { m_selectedServer = std::move(server); }
    const std::optional<TunnelServer> &selectedServer() const { return m_selectedServer; }

    // State.
    void setTunneled(bool value);
    void setInternetState(InternetState value);
    void notifyListeners() { Q_EMIT changed(); }
    bool tunneled() const { return m_tunneled; }
    InternetState internetState() const { return m_internetState; }
    bool isConnected() const;
    bool isInternetVerified() const { return m_tunneled && m_internetState == InternetState::Verified; }
    bool isVerifyingInternet() const { return m_tunneled && m_internetState != InternetState::Verified; }
    bool globalMode();
    QString dnsMode();
    QString tlsMode() const { return m_tlsMode; }
    QString serverKey() const;
    QString securityVersionProperty() const { return m_securityVersion; }
    QString signProperty() const { return m_sign; }
    QVariantMap lastTokenArgs() const { return m_lastTokenArgs; }
    QVariantMap lastServerArgs() const { return m_lastServerArgs; }
    QVariantMap lastRoutingArgs() const { return m_lastRoutingArgs; }
    QVariantMap lastRulesArgs() const { return m_lastRulesArgs; }

    // Internet-test settings (applied from the configuration by the verification).
    int runningChecks() const { return m_runningChecks; }
    void setRunningChecks(int count) { m_runningChecks = count; }
    QVariantMap &fastestProbes() { return m_fastestProbes; }
    QStringList internetTestDomains() const { return m_testDomains; }
    bool internetTestEnabled() const { return m_testEnabled; }
    bool disconnectOnTestFailure() const { return m_disconnectOnFailure; }
    void setInternetTestSettings(const QStringList &domains, bool enabled, bool disconnectOnFailure);

    AsyncMutex &tunnelLock() { return m_tunnelLock; }
    AsyncMutex &configLock() { return m_configLock; }

    static ServerArgs serverArgsOf(const std::optional<TunnelServer> &node);

Q_SIGNALS:
    void changed();
    // A check of the internet through the tunnel is due (force: even while one runs). The checker
    // listens here, which keeps the controller free of it, and opens `done` once its verdict is
    // in. Without a checker, a tunnel that is up counts as verified.
    void internetCheckDue(bool force, std::shared_ptr<vx::Latch> done);

private:
    struct CallResult
    {
        bool ok = false;
        QVariant value;
        bool unavailable = false; // no tunnel service took the call
    };

    QCoro::Task<CallResult> callChannel(QString method, QVariantMap arguments);
    QCoro::Task<> tunnelInit();
    QCoro::Task<> fetchProperty(bool security);
    QCoro::Task<> refreshStatus(std::optional<bool> assumed);
    QCoro::Task<> sendTunnelToken();
    QCoro::Task<> applyRoutingMode(bool applyNow);
    QCoro::Task<> sendForceRouting(bool global);
    QCoro::Task<> applyTunnelServer(std::optional<TunnelServer> node);
    QCoro::Task<> sendTunnelServer(std::optional<TunnelServer> node);
    // False when no tunnel service answers.
    QCoro::Task<bool> switchOn(bool markVerified);
    QCoro::Task<bool> sendTunnelOn(bool markVerified);
    QCoro::Task<> sendTunnelOff(bool notify);
    // The stop of a stop, push and restart sequence.
    QCoro::Task<> stopForRestart();
    QCoro::Task<> resolveServerIp(ServerArgs &args);
    QCoro::Task<std::optional<QString>> lookupAddress(QString host);
    QCoro::Task<> verifyThenMaybeDisconnect();
    QCoro::Task<> sleepFor(int ms);

    std::shared_ptr<MethodChannel> m_channel;
    QString m_nativePath;
    bool m_useNative = false;
    NativeTunnelLibrary m_native;
    Sleeper m_sleep;
    Resolver m_resolve;
    int m_dnsTimeoutMs;
    Sleep m_dnsTimeoutSleep;
    PreferenceStore &m_preferences;
    const TunnelDeviceSource &m_device;
    const PagePresence &m_pages;
    AnalyticsService &m_analytics;
    const Translator &m_texts;
    TelemetryAttributes &m_telemetry;
    const ConfigValues &m_config;
    std::optional<TunnelUser> m_tunnelUser;
    std::optional<TunnelServer> m_selectedServer;

    QString m_securityVersion;
    QString m_sign;
    Latch m_tunnelReady;
    bool m_tunneled = false;
    InternetState m_internetState = InternetState::Pending;
    int m_runningChecks = 0;
    QVariantMap m_fastestProbes;
    QVariantMap m_lastTokenArgs;
    QVariantMap m_lastServerArgs;
    QVariantMap m_lastRoutingArgs;
    QVariantMap m_lastRulesArgs;
    QString m_tlsMode = QStringLiteral("0");
    std::optional<bool> m_globalMode;
    std::optional<QString> m_dnsMode;
    // Counts the stops asked for from outside; one asked for during a push
    // cancels the push's restart.
    quint64 m_stopRequests = 0;
    QStringList m_testDomains;
    bool m_testEnabled = false;
    bool m_disconnectOnFailure = false;

    AsyncMutex m_tunnelLock;
    AsyncMutex m_configLock;
};

} // namespace vx
