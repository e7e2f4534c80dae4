#pragma once

#include "core/async.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Checks on values from the backend before they reach the tunnel.
bool isIpAddress(const QString &text);
// Letters, digits, "-" and "." in labels of 1 to 63 characters, at most 253 in all.
bool isHostName(const QString &text);
bool isPortNumber(const QString &text);
// A short word such as a TLS mode or DNS protocol: letters, digits, "_", "-", ".".
bool isModeWord(const QString &text);
// Split rules: text without control characters other than line breaks and tabs, at most 256 KiB.
bool isRulesText(const QString &text);

// The first address of a DNS lookup of the host (any family), or none when the
// lookup fails or answers nothing.
QCoro::Task<std::optional<QString>> resolveFirstAddress(QString host);

// The lookup's answer, or none when it takes longer than the bound (waited through sleep, when
// given). A late lookup finishes on its own and its answer is dropped.
QCoro::Task<std::optional<QString>> withinTimeBound(QCoro::Task<std::optional<QString>> lookup, int timeoutMs,
                                                    Sleep sleep = {});

} // namespace vx
