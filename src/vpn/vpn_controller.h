#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace vx {

class VpnController : public QObject
{
    Q_OBJECT

public:
    explicit VpnController(QObject *parent = nullptr);

    QCoro::Task<> initTunnel();
    QCoro::Task<> refreshTunnelStatus(bool assumed, bool verify, bool notify);
    bool tunneled() const;
    bool globalMode() const;
};

} // namespace vx
