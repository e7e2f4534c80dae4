#pragma once

#include <QString>

namespace vx {

// What the tunnel needs of a user: token and the names sent with it.
struct TunnelUser
{
    QString token;
    QString name;
    QString uid;
};

// What the tunnel needs of a node.
struct TunnelServer
{
    QString ip;
    QString port;
    QString host;
    QString dnsProtocol; // empty: none
    QString tlsMode;     // empty: none
    bool ipv6Enable = false;
};

struct TunnelDevice
{
    QString name;
    QString brand;
    QString modelId;
    QString id;
};

// The machine the tunnel reports itself from.
class TunnelDeviceSource
{
public:
    virtual ~TunnelDeviceSource() = default;
    virtual TunnelDevice tunnelDevice() const = 0;
};

} // namespace vx
