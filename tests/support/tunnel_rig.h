#pragma once

#include "core/page_presence.h"
#include "core/telemetry.h"
#include "platform/recording_channel.h"
#include "platform/simulated_tunnel.h"
#include "support/test_analytics.h"
#include "support/config_map.h"
#include "support/english_texts.h"
#include "vpn/vpn_controller.h"

#include <QSignalSpy>

#include <memory>

namespace vx {
class PreferenceStore;
}

namespace vx::test {

// The device the tunnel is told about, as the test sets it.
class FakeTunnelDevice final : public TunnelDeviceSource
{
public:
    TunnelDevice device;
    TunnelDevice tunnelDevice() const override { return device; }
};

// A page on screen or not, as the test says (on by default).
class TunnelPages final : public PagePresence
{
public:
    bool onScreen = true;
    bool pageOnScreen() const override { return onScreen; }
};

// A VpnController over the simulated tunnel with a recorder in between. Status
// polls sleep 1 ms instead of 500 ms. With a stand-in variant ("full",
// "missing_init", "bad_utf8") the controller finds that native library. The
// test's seams are kept, but the channel and the library are the rig's.
class TunnelRig
{
public:
    explicit TunnelRig(const QString &nativeVariant = {}, TunnelSeams seams = {});
    ~TunnelRig();

    // Directory a stand-in library variant's executable would sit in.
    static QString stubExecutableDir(const QString &variant);

    // Lines of the recorder with runs of "get_status" folded into one.
    QStringList foldedCalls() const;
    // Waits (event loop running) until both locks are free and nothing queues on them.
    bool settle(int timeoutMs = 5000);

    // The preferences of the test's services (resetTunnelServices), else a store of its own.
    std::shared_ptr<PreferenceStore> prefs;
    FakeTunnelDevice device;
    TunnelPages pages;
    TestAnalytics analytics;
    // The texts of the controller's failures.
    EnglishTexts texts;
    // The attributes the controller keeps.
    Telemetry telemetry;
    // The backend's configuration the controller reads.
    ConfigMap config;
    std::shared_ptr<SimulatedTunnel> sim;
    std::shared_ptr<RecordingChannel> rec;
    std::unique_ptr<VpnController> ctl;
    std::unique_ptr<QSignalSpy> changed;
};

// Registers fresh preference and analytics services; answers the preference store.
std::shared_ptr<PreferenceStore> resetTunnelServices();

// An internet check: the controller that asked and whether the check is forced.
using InternetCheckFn = std::function<QCoro::Task<>(VpnController *controller, bool force)>;
// Answers the controller's calls for an internet check with `check`, as the client's checker does.
void answerInternetChecks(VpnController &controller, InternetCheckFn check);

} // namespace vx::test
