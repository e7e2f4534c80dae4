#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The error-reporting agent. It is registered and fed as elsewhere but does
// nothing on this platform; only its settings are kept.
class TelemetryAgent : public QObject
{
    Q_OBJECT

public:
    explicit TelemetryAgent(QObject *parent = nullptr);
};

// Process-wide attributes, merged by every writer of a default event parameter (kept, not sent).
QVariantMap &telemetryAttributes();
void setTelemetryAttributes(const QVariantMap &attributes);

// Which kinds of error record are on ("new_relic_log_events"); a missing kind counts as on.
QVariantMap &telemetryLogEvents();
bool isTelemetryLogEventOn(const QString &kind);

// Dropped on this platform.
void recordTelemetryEvent(const QVariantMap &record);
// Sees every record the agent is handed (tests); empty: nobody watches.
void setTelemetryRecordObserver(std::function<void(const QVariantMap &)> observer);
QCoro::Task<QString> readTelemetryToken();
QCoro::Task<> initTelemetryAgent(std::optional<QString> token = std::nullopt);
void beforeAppContextChange();
void afterAppContextChange();

// initTelemetryAgent, then a new agent.
QCoro::Task<std::shared_ptr<TelemetryAgent>> createTelemetryAgent();

} // namespace vx
