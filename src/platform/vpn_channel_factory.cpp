#include "platform/vpn_channel_factory.h"

#include "core/logging.h"
#include "platform/local_socket_channel.h"
#include "platform/simulated_tunnel.h"

#include <QFileInfo>

namespace vx {

std::shared_ptr<MethodChannel> createVpnChannel()
{
    const QString path = LocalSocketChannel::defaultSocketPath();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        logMessage(QStringLiteral("[tunnel] using the tunnel service at ") + path);
        return std::make_shared<LocalSocketChannel>(path);
    }
    logMessage(QStringLiteral("[tunnel] no tunnel service found, using the simulated tunnel"));
    return std::make_shared<SimulatedTunnel>();
}

} // namespace vx
