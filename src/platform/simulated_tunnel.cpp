/*
 * Answers tunnel calls from memory instead of from a service. A call passes the hold gate, then
 * the availability check, then the scripted failures, and only then reaches the dispatcher, which
 * records arguments or starts a switch. One single-shot timer carries the pending switch, so at
 * most one is under way, and the on/off flag changes in a single place whether the timer or a
 * caller asks for it.
 */
#include "platform/simulated_tunnel.h"

namespace vx {

SimulatedTunnel::SimulatedTunnel(QObject *parent)
    : MethodChannel(parent)
{
    m_switch.setSingleShot(true);
    // The single-shot timer is already inactive here, so the stopSwitch inside forceState stays
    // silent and switchSettled goes out once, after stateChanged.
    connect(&m_switch, &QTimer::timeout, this, [this] {
        forceState(m_switchTarget);
        Q_EMIT switchSettled();
    });
}

void SimulatedTunnel::setSwitchDelays(int onDelayMs, int offDelayMs)
{
    m_onDelayMs = onDelayMs;
    m_offDelayMs = offDelayMs;
}

void SimulatedTunnel::scriptFailure(const QString &method, const QString &code, const QString &message, int times)
{
    m_failures.insert(method, Failure{code, message, times});
}

void SimulatedTunnel::hold()
{
    m_held = true;
}

void SimulatedTunnel::release()
{
    m_held = false;
    m_gate.notifyAll();
}

void SimulatedTunnel::stopSwitch()
{
    if (!m_switch.isActive())
        return;
    m_switch.stop();
    Q_EMIT switchSettled();
}

// Calls off a pending switch first, even when the state already matches; otherwise the timer could
// later undo the forced state.
void SimulatedTunnel::forceState(bool on)
{
    stopSwitch();
    if (m_on == on)
        return;
    m_on = on;
    Q_EMIT stateChanged(on);
}

QCoro::Task<QVariant> SimulatedTunnel::invokeMethod(QString method, QVariantMap arguments)
{
    // A loop, because hold may be called again before a released call resumes; such a call waits
    // anew and is counted again.
    while (m_held) {
        ++m_heldCount;
        co_await m_gate.wait();
        --m_heldCount;
    }
    if (!m_available)
        throw ChannelError(ChannelError::Kind::Unavailable,
                           QStringLiteral("no handler for ") + method + QStringLiteral(" on ") + QLatin1String(vpnChannelName));
    auto failure = m_failures.find(method);
    if (failure != m_failures.end()) {
        // Copied because the erase below destroys the entry before its code and message are
        // thrown. With times = 1 the count drops to 0 and the entry goes; a count that starts at
        // zero or below is never lowered, so it stays.
        const Failure f = *failure;
        if (f.remaining > 0 && --failure->remaining == 0)
            m_failures.erase(failure);
        throw PlatformError(f.code, f.message);
    }
    co_return handle(method, arguments);
}

void SimulatedTunnel::scheduleSwitch(bool on, int delayMs)
{
    if (delayMs < 0) {
        stopSwitch();
        return;
    }
    // Replaces a pending switch without switchSettled, since another one is pending right after.
    m_switch.stop();
    m_switchTarget = on;
    m_switch.start(delayMs);
}

QVariant SimulatedTunnel::handle(const QString &method, const QVariantMap &arguments)
{
    if (method == QLatin1String("init") || method == QLatin1String("set_force_routing")
        || method == QLatin1String("set_hive")) {
        // Accepted; nothing of them shows in the simulation.
    } else if (method == QLatin1String("access")) {
        m_access = true;
    } else if (method == QLatin1String("set_token")) {
        m_tokenArgs = arguments;
    } else if (method == QLatin1String("set_rules")) {
        m_rules = arguments.value(QStringLiteral("rules")).toString();
    } else if (method == QLatin1String("on")) {
        m_onArgs = arguments;
        // Compares with the state in effect, not the pending one: "on" and then "off" within the
        // default 200 ms finds m_on still false, so the switch is called off and stateChanged is
        // never emitted.
        if (!m_on)
            scheduleSwitch(true, m_onDelayMs);
        else
            stopSwitch();
    } else if (method == QLatin1String("off")) {
        if (m_on)
            scheduleSwitch(false, m_offDelayMs);
        else
            stopSwitch();
    } else if (method == QLatin1String("get_status")) {
        // Tests whether an answer was set, not its content, so a null QVariant is handed out as it
        // is.
        if (m_statusAnswer)
            return *m_statusAnswer;
        return m_on;
    } else if (method == QLatin1String("tunnel_property")) {
        return m_properties.value(arguments.value(QStringLiteral("key")).toString());
    } else if (method == QLatin1String("get_tunnel_version")) {
        return m_version;
    } else if (method == QLatin1String("print")) {
        m_printed << arguments.value(QStringLiteral("message")).toString();
    } else {
        throw ChannelError(ChannelError::Kind::Unavailable, QStringLiteral("method not implemented: ") + method);
    }
    return {};
}

} // namespace vx
