#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace vx {

// The native side refused a call: it answered with an error code and message.
class PlatformError : public std::runtime_error
{
public:
    PlatformError(const QString &code, const QString &message);
    QString code() const { return m_code; }
    QString message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// The call never reached a handler or its answer never came back: no service,
// refused or broken connection, time-out, unreadable answer.
class ChannelError : public std::runtime_error
{
public:
    enum class Kind { Unavailable, Timeout, Protocol };
    ChannelError(Kind kind, const QString &what);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A named channel to a native component: one asynchronous call per method name
// with a text-keyed argument map. Answers are plain values (null, bool, text, maps).
class MethodChannel : public QObject
{
    Q_OBJECT

public:
    explicit MethodChannel(QObject *parent = nullptr) : QObject(parent) {}

    // Throws PlatformError or ChannelError. Arguments by value: they must outlive the call.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) = 0;
    // One word for the log: which kind of channel this is.
    virtual QString describe() const = 0;
};

inline constexpr const char *vpnChannelName = "com.velmorix.app/vpn";

} // namespace vx
