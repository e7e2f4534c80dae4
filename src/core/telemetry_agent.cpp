/*
 * Creates the agent only after initTelemetryAgent has finished, which reads a token itself when
 * the caller passes none.
 */
#include "core/telemetry_agent.h"

namespace vx {

TelemetryAgent::TelemetryAgent(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<QString> readTelemetryToken()
{
    co_return QString();
}

QCoro::Task<> initTelemetryAgent(std::optional<QString> token)
{
    // An empty string counts as a given token and skips the read.
    if (!token)
        token = co_await readTelemetryToken();
}

void beforeAppContextChange() {}
void afterAppContextChange() {}

QCoro::Task<std::shared_ptr<TelemetryAgent>> createTelemetryAgent()
{
    co_await initTelemetryAgent();
    co_return std::make_shared<TelemetryAgent>();
}

} // namespace vx
