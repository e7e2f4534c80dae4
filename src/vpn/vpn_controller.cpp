#include "vpn/vpn_controller.h"

namespace vx {

VpnController::VpnController(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<> VpnController::initTunnel()
{
    co_return;
}

QCoro::Task<> VpnController::refreshTunnelStatus(bool, bool, bool)
{
    co_return;
}

bool VpnController::tunneled() const
{
    return false;
}

bool VpnController::globalMode() const
{
    return true;
}

} // namespace vx
