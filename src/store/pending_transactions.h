#pragma once

#include <QDateTime>
#include <QJsonValue>

#include <chrono>

#include <qcoro/qcorotask.h>

#include "core/storage_keys.h"

namespace vx {

class SecureValues;

// Secure-store map of App Store transactions that still wait for completion:
// key -> {"attempt", "transactionDate" (ms since the epoch)}.
inline constexpr std::chrono::hours kPendingTransactionMaxAge{72};

// Start-up clean-up of the stored map: drops every record without "transactionDate" or older
// than 72 hours before now, writes the rest back or deletes the key when nothing is left.
// Nothing for a missing value. Never throws.
QCoro::Task<> prunePendingTransactions(QJsonValue stored, QDateTime now, SecureValues &secure);

} // namespace vx
