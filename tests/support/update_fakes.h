#pragma once

#include "desktop/update_check.h"
#include "platform/method_channel.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

namespace vx::test {

// An updater's host with the page always on screen: records the links it was asked to open.
class FakeUpdateHost : public UpdateHost
{
public:
    QStringList opened;

    bool pageOnScreen() const override { return true; }
    QCoro::Task<> refreshConfig(std::chrono::milliseconds) override { co_return; }
    void openLink(const QString &link, const QString &) override { opened << link; }
    void logEvent(const QString &) override {}
};

// A native updater that takes every package over; calls holds each call's arguments with its method.
class AcceptingUpdater : public MethodChannel
{
public:
    QList<QVariantMap> calls;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        arguments.insert(QStringLiteral("method"), method);
        calls << arguments;
        co_return QVariant(true);
    }
    QString describe() const override { return QStringLiteral("accepting updater"); }
};

} // namespace vx::test
