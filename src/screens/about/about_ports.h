#pragma once

#include "platform/device_identity.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// What the diagnostics panel reads: the user's role, this machine's identity and the hosts.
class DiagnosticsSources
{
public:
    virtual ~DiagnosticsSources() = default;
    virtual bool isAdminUser() const = 0;
    // Calls back, while context lives, whenever the user's record (and so maybe the role) changed.
    virtual QMetaObject::Connection onUserChanged(QObject *context, std::function<void()> changed) = 0;
    virtual DeviceDescription device() const = 0;
    virtual QString chosenHost() const = 0;
    // The needle pages in use.
    virtual QStringList needlePages() const = 0;
    // The hosts hidden in one needle page; empty on any failure.
    virtual QCoro::Task<QStringList> fetchNeedleHosts(QString page) = 0;
};

// The latest probe of one host, as the panel lists it.
struct HostProbeLine
{
    QString host;
    QDateTime start;
    qint64 durationMs = 0;
    int status = 0;  // 1 answered, 0 still running, -1 failed
};

// The API hosts the panel lists and probes: the records of every probe of the run, the
// candidates and the built-in lists.
class DiagnosticsHosts
{
public:
    virtual ~DiagnosticsHosts() = default;
    // In the order the hosts were first probed.
    virtual QList<HostProbeLine> probeLines() const = 0;
    virtual QStringList candidateHosts() const = 0;
    // The built-in hub hosts by channel, channels in name order.
    virtual QList<QPair<QString, QStringList>> channelHubHosts() const = 0;
    virtual QStringList builtInHubHosts() const = 0;
    virtual QStringList builtInNeedlePages() const = 0;
    // Probes one host and records it with the others; never changes the chosen host. The
    // answer holds "error" with its "message" when the host failed.
    virtual QCoro::Task<QVariantMap> probeHost(QString host) = 0;
};

// The version of the tunnel core, asked of the tunnel; an error or a value that is not a text
// means it is not known.
class TunnelVersionSource
{
public:
    virtual ~TunnelVersionSource() = default;
    virtual QCoro::Task<QVariant> fetchTunnelVersion() = 0;
};

// The launch parameters read at start-up, key and value, in key order.
class LaunchParameterSource
{
public:
    virtual ~LaunchParameterSource() = default;
    virtual QList<QPair<QString, QString>> launchParameters() const = 0;
};

} // namespace vx
