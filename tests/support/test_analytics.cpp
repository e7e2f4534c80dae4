/*
 * Attaches the optional file sink before the service starts; a failed start logs a warning and
 * construction still completes.
 */
#include "support/test_analytics.h"

#include "platform/analytics_sink.h"
#include "support/task_runner.h"

namespace vx::test {

TestAnalytics::TestAnalytics(const QString &sinkPath)
{
    if (!sinkPath.isEmpty())
        backend.setSink(std::make_unique<JsonLinesAnalyticsSink>(sinkPath));
    if (!runTask(service.start()))
        qWarning("analytics service did not start");
}

} // namespace vx::test
