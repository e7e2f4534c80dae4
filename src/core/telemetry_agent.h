#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// The error-reporting agent. It is registered and fed as elsewhere but does
// nothing on this platform; what it would carry is kept in Telemetry.
class TelemetryAgent : public QObject
{
    Q_OBJECT

public:
    explicit TelemetryAgent(QObject *parent = nullptr);
};

QCoro::Task<QString> readTelemetryToken();
QCoro::Task<> initTelemetryAgent(std::optional<QString> token = std::nullopt);
void beforeAppContextChange();
void afterAppContextChange();

// initTelemetryAgent, then a new agent.
QCoro::Task<std::shared_ptr<TelemetryAgent>> createTelemetryAgent();

} // namespace vx
