/*
 * Holds attributes and log switches in memory and passes each record on through the recorded
 * signal.
 */
#include "core/telemetry.h"

#include "core/remote_config.h"

namespace vx {

Telemetry::Telemetry(QObject *parent)
    : QObject(parent)
{
}

void Telemetry::setAttributes(const QVariantMap &attributes)
{
    // A name already present takes the new value; the others stay.
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        m_attributes.insert(it.key(), it.value());
}

bool Telemetry::hasAttribute(const QString &name) const
{
    return m_attributes.contains(name);
}

void Telemetry::setLogEvents(const QVariantMap &events)
{
    m_logEvents = events;
}

bool Telemetry::isLogEventOn(const QString &kind) const
{
    const auto it = m_logEvents.constFind(kind);
    // A switch holding "0" is off, since isTruthy accepts only true, 1 and on.
    return it == m_logEvents.cend() || isTruthy(*it);
}

void Telemetry::record(const QVariantMap &record)
{
    Q_EMIT recorded(record);
}

} // namespace vx
