#include "app/host_environment.h"

#include "api/host_state.h"
#include "core/app_statics.h"
#include "core/telemetry_agent.h"
#include "platform/preference_store.h"

namespace vx {

void ProcessHostEnvironment::recordTelemetryEvent(const QVariantMap &record)
{
    vx::recordTelemetryEvent(record);
}

bool ProcessHostEnvironment::telemetrySwitch(const QString &kind)
{
    return isTelemetryLogEventOn(kind);
}

void ProcessHostEnvironment::setTelemetryAttribute(const QString &name, const QVariant &value)
{
    setTelemetryAttributes({{name, value}});
}

QString ProcessHostEnvironment::osVersion()
{
    return vx::osVersion();
}

QString ProcessHostEnvironment::preferredHost()
{
    return m_preferences.getPrefString(QString::fromLatin1(kPrefPreferredHost)).value_or(QString());
}

} // namespace vx
