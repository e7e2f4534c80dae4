#pragma once

#include "platform/analytics_backend.h"
#include "platform/analytics_service.h"

#include <QString>

namespace vx::test {

// An analytics service over a backend of its own, started as the client starts it. With a sink
// path, the backend records to that JSON-lines file.
class TestAnalytics
{
public:
    explicit TestAnalytics(const QString &sinkPath = {});

    AnalyticsBackend backend;
    AnalyticsService service{backend};
};

} // namespace vx::test
