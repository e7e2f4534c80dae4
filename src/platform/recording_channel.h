#pragma once

#include "platform/method_channel.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

namespace vx {

// Wraps a channel and keeps an ordered record of every call for tests. The
// user's token never enters the record: a non-empty "token" is replaced by a mask.
class RecordingChannel : public MethodChannel
{
    Q_OBJECT

public:
    struct Call
    {
        QString method;
        QVariantMap arguments;  // token masked
        qint64 startedMs = 0;   // since the recorder was created
        bool finished = false;
        QString outcome;        // "ok", "platform-error" or "channel-error"
    };

    static constexpr const char *tokenMask = "***";

    explicit RecordingChannel(MethodChannel *inner, QObject *parent = nullptr);

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;
    QString describe() const override;

    QList<Call> calls() const { return m_calls; }
    // "method" or "method {k=v, ...}" per call, arguments in key order: easy to compare.
    QStringList callLines() const;
    QStringList methods() const;
    void clear()
    {
        m_calls.clear();
        ++m_generation;
    }

    static QVariantMap masked(const QVariantMap &arguments);

Q_SIGNALS:
    void called(const QString &method);

private:
    QPointer<MethodChannel> m_inner;
    QElapsedTimer m_clock;
    QList<Call> m_calls;
    qint64 m_generation = 0;
};

} // namespace vx
