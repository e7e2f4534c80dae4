#pragma once

#include "ui/dialog_host.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

class NetworkRepair;

// Whether a discovery failure record comes from the HTTP client itself (no connection, a time-out
// of the client): the kind of failure a network repair can help with.
bool isHttpClientFailure(const QVariantMap &failure);

// The popup listing why no host was found; its one button closes it with true.
DialogRequest buildHostFetchFailedPopup(const Translator &texts, const QStringList &messages, bool offerRepair);

// Shows the failures of a host search (nothing for none, nor once the calling page is gone) and
// completes when the dialog is closed and its follow-up has run: with a repair offered and its
// button pressed, the network repair. isMounted: whether the calling page is still there (no
// check: it is).
QCoro::Task<> showHostFailureDialog(const Translator &texts, DialogHost &dialogs, QVariantList failures, std::function<bool()> isMounted = {},
                                    NetworkRepair *repair = nullptr);

} // namespace vx
