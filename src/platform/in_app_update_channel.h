#pragma once

#include "platform/method_channel.h"

#include <memory>

namespace vx {

inline constexpr const char *inAppUpdateChannelName = "com.velmorix.app/inAppUpdate";
inline constexpr const char *inAppUpdateMethod = "inAppUpdate";
inline constexpr const char *installerPathArgument = "installerPath";

// The native updater's channel on a system that has none: every call fails as unavailable,
// so no downloaded package is ever run by the client and the caller falls back to the download
// page.
class NoNativeUpdaterChannel : public MethodChannel
{
    Q_OBJECT

public:
    using MethodChannel::MethodChannel;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments = {}) override;
    QString describe() const override { return QStringLiteral("no native updater"); }
};

// The native updater channel of this system.
std::shared_ptr<MethodChannel> createInAppUpdateChannel();

} // namespace vx
