#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace vx {

// The tunnel's properties that vouch for this device at a guest sign-in.
struct TunnelSignature
{
    QString securityVersion;
    QString sign;
};

// What API calls need to know of the tunnel, which lives in a layer above;
// the tunnel controller is the real one.
class TunnelStatus
{
public:
    virtual ~TunnelStatus() = default;
    virtual bool tunneled() const = 0;
    // Fetched from the tunnel when not known yet; empty without a tunnel.
    virtual QCoro::Task<TunnelSignature> tunnelSignature() = 0;
};

} // namespace vx
