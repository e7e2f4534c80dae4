#pragma once

#include "platform/recording_channel.h"
#include "platform/simulated_tunnel.h"
#include "vpn/vpn_controller.h"

#include <QSignalSpy>

#include <memory>

namespace vx::test {

// A VpnController over the simulated tunnel with a recorder in between. Status
// polls sleep 1 ms instead of 500 ms. With a stand-in variant ("full",
// "missing_init", "bad_utf8") the controller finds that native library.
class TunnelRig
{
public:
    explicit TunnelRig(const QString &nativeVariant = {});
    ~TunnelRig();

    // Directory a stand-in library variant's executable would sit in.
    static QString stubExecutableDir(const QString &variant);

    // Lines of the recorder with runs of "get_status" folded into one.
    QStringList foldedCalls() const;
    // Waits (event loop running) until both locks are free and nothing queues on them.
    bool settle(int timeoutMs = 5000);

    std::shared_ptr<SimulatedTunnel> sim;
    std::shared_ptr<RecordingChannel> rec;
    std::unique_ptr<VpnController> ctl;
    std::unique_ptr<QSignalSpy> changed;
};

// Registers fresh preference and analytics services and default seams.
void resetTunnelServices();

} // namespace vx::test
