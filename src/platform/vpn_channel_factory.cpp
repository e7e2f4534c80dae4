/*
 * Picks the channel implementation from an environment variable, read anew on each call, and logs
 * the choice. Nothing is connected or called on the channel here.
 */
#include "platform/vpn_channel_factory.h"

#include "core/logging.h"
#include "platform/local_socket_channel.h"
#include "platform/simulated_tunnel.h"

#include <QFileInfo>

namespace vx {

std::shared_ptr<MethodChannel> createVpnChannel()
{
    const QString choice = qEnvironmentVariable(tunnelChoiceVariable);
    if (choice == QLatin1String(simulatedTunnelChoice)) {
        logMessage(QStringLiteral("[tunnel] using the simulated tunnel, as asked"));
        return std::make_shared<SimulatedTunnel>();
    }
    // Unset and empty both read as an empty string and pass silently as the default; only an
    // unrecognised value is logged.
    if (!choice.isEmpty() && choice != QLatin1String(serviceTunnelChoice))
        logMessage(QStringLiteral("[tunnel] unknown tunnel choice \"") + choice
                   + QStringLiteral("\", using the tunnel service"));
    const QString path = LocalSocketChannel::defaultSocketPath();
    // This check only selects the log line; the channel is created with the path either way, even
    // an empty one.
    if (path.isEmpty() || !QFileInfo::exists(path))
        logMessage(QStringLiteral("[tunnel] no tunnel service is running at ")
                   + (path.isEmpty() ? QStringLiteral("(no runtime folder)") : path));
    else
        logMessage(QStringLiteral("[tunnel] using the tunnel service at ") + path);
    return std::make_shared<LocalSocketChannel>(path);
}

} // namespace vx
