#pragma once

#include "app/dialog_host.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// What the host failure dialog starts after its repair button. The network repair belongs to
// the tunnel module (empty: skipped); the host re-check defaults to the page frame's.
struct HostFailureSeams
{
    std::function<QCoro::Task<>()> repairNetwork;
    std::function<void()> recheckHosts;
};

HostFailureSeams &hostFailureSeams();
void resetHostFailureSeams();

// Whether a discovery failure record comes from the HTTP client itself (no connection, a time-out
// of the client): the kind of failure a network repair can help with.
bool isHttpClientFailure(const QVariantMap &failure);

// The popup listing why no host was found; its one button closes it with true.
DialogRequest buildHostFetchFailedPopup(const QStringList &messages, bool offerRepair);

// Shows the failures of a host search (nothing for none) and completes when the dialog is closed
// and its follow-up has run: with a repair offered and its button pressed, the network repair and
// then a host re-check. isMounted: whether the calling page is still there (no check: it is).
QCoro::Task<> showHostFailureDialog(QVariantList failures, std::function<bool()> isMounted = {});

} // namespace vx
