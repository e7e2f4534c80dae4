#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vx {

// What a writer of the error-reporting agent's attributes needs.
class TelemetryAttributes
{
public:
    virtual ~TelemetryAttributes() = default;
    // Merged into the attributes every record carries (kept, not sent).
    virtual void setAttributes(const QVariantMap &attributes) = 0;
    virtual bool hasAttribute(const QString &name) const = 0;
};

// What a reporter of error records needs.
class TelemetryRecorder
{
public:
    virtual ~TelemetryRecorder() = default;
    // Whether records of this kind are on; a kind the switches do not name counts as on.
    virtual bool isLogEventOn(const QString &kind) const = 0;
    virtual void record(const QVariantMap &record) = 0;
};

// What the error-reporting agent keeps for one run: the attributes, the switches of the kinds of
// error record ("new_relic_log_events" of the configuration) and the records it is handed. It
// sends nothing on this platform; records are only announced.
class Telemetry : public QObject, public TelemetryAttributes, public TelemetryRecorder
{
    Q_OBJECT

public:
    explicit Telemetry(QObject *parent = nullptr);

    void setAttributes(const QVariantMap &attributes) override;
    bool hasAttribute(const QString &name) const override;
    const QVariantMap &attributes() const { return m_attributes; }

    // Replaces every switch.
    void setLogEvents(const QVariantMap &events);
    bool isLogEventOn(const QString &kind) const override;

    void record(const QVariantMap &record) override;

Q_SIGNALS:
    void recorded(const QVariantMap &record);

private:
    QVariantMap m_attributes;
    QVariantMap m_logEvents;
};

} // namespace vx
