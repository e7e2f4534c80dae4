#pragma once

#include "core/async.h"
#include "platform/method_channel.h"

#include <QHash>
#include <QStringList>
#include <QTimer>

namespace vx {

// An in-process tunnel that speaks the tunnel channel's methods and keeps the
// state a real tunnel would: used by tests and by local runs without a tunnel
// service. It carries no traffic. Switching on and off takes effect after a
// delay; failures, missing answers and held calls can be scripted.
class SimulatedTunnel : public MethodChannel
{
    Q_OBJECT

public:
    explicit SimulatedTunnel(QObject *parent = nullptr);

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;
    QString describe() const override { return QStringLiteral("simulated tunnel"); }

    // Delay before "on" / "off" take effect; a negative delay means never.
    void setSwitchDelays(int onDelayMs, int offDelayMs);
    // The next `times` calls of the method (negative: every call) raise a platform error.
    void scriptFailure(const QString &method, const QString &code, const QString &message, int times = 1);
    // Without a handler every call raises ChannelError(Unavailable).
    void setAvailable(bool available) { m_available = available; }
    // Replaces the "get_status" answer (e.g. a null); an invalid optional restores the real state.
    void setStatusAnswer(std::optional<QVariant> answer) { m_statusAnswer = std::move(answer); }
    void setTunnelProperty(const QString &key, const QVariant &value) { m_properties.insert(key, value); }
    // While held, every call waits before it is handled (ordering tests).
    void hold();
    void release();
    int heldCalls() const { return m_heldCount; }

    bool isOn() const { return m_on; }
    // Whether an "on" or "off" is still to take effect.
    bool switchPending() const { return m_switch.isActive(); }
    bool accessGranted() const { return m_access; }
    QVariantMap tokenArgs() const { return m_tokenArgs; }
    QString rules() const { return m_rules; }
    QVariantMap onArgs() const { return m_onArgs; }
    QStringList printed() const { return m_printed; }
    // Puts the tunnel on or off at once, as if its own side switched (e.g. a drop).
    void forceState(bool on);

Q_SIGNALS:
    void stateChanged(bool on);
    // A pending "on" or "off" took effect or was called off: none is pending any more.
    void switchSettled();

private:
    struct Failure
    {
        QString code;
        QString message;
        int remaining;
    };

    QVariant handle(const QString &method, const QVariantMap &arguments);
    void scheduleSwitch(bool on, int delayMs);
    void stopSwitch();

    bool m_available = true;
    bool m_on = false;
    bool m_access = false;
    bool m_held = false;
    int m_heldCount = 0;
    int m_onDelayMs = 200;
    int m_offDelayMs = 100;
    Notifier m_gate;
    QTimer m_switch;
    bool m_switchTarget = false;
    QHash<QString, Failure> m_failures;
    std::optional<QVariant> m_statusAnswer;
    QHash<QString, QVariant> m_properties;
    QVariant m_version = QStringLiteral("simulated-1.0");
    QVariantMap m_tokenArgs;
    QString m_rules;
    QVariantMap m_onArgs;
    QStringList m_printed;
};

} // namespace vx
