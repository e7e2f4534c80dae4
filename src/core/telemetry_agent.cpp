#include "core/telemetry_agent.h"

#include "core/remote_config.h"

namespace vx {

TelemetryAgent::TelemetryAgent(QObject *parent)
    : QObject(parent)
{
}

QVariantMap &telemetryAttributes()
{
    static QVariantMap attributes;
    return attributes;
}

void setTelemetryAttributes(const QVariantMap &attributes)
{
    QVariantMap &all = telemetryAttributes();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        all.insert(it.key(), it.value());
}

QVariantMap &telemetryLogEvents()
{
    static QVariantMap events;
    return events;
}

bool isTelemetryLogEventOn(const QString &kind)
{
    const QVariantMap &events = telemetryLogEvents();
    const auto it = events.constFind(kind);
    return it == events.cend() || isTruthy(*it);
}

namespace {
std::function<void(const QVariantMap &)> &recordObserver()
{
    static std::function<void(const QVariantMap &)> observer;
    return observer;
}
} // namespace

void recordTelemetryEvent(const QVariantMap &record)
{
    if (const auto observer = recordObserver())
        observer(record);
}

void setTelemetryRecordObserver(std::function<void(const QVariantMap &)> observer)
{
    recordObserver() = std::move(observer);
}

QCoro::Task<QString> readTelemetryToken()
{
    co_return QString();
}

QCoro::Task<> initTelemetryAgent(std::optional<QString> token)
{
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
