#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

#include <qcoro/qcorotask.h>

#include "core/async.h"

namespace vx {

class SecureValues;

// Secure-store key of the device identifier.
inline constexpr auto kSecureDeviceId = "deviceID";

struct DeviceDescription
{
    QString deviceId;
    QString deviceName;
    QString deviceBrand = QStringLiteral("apple");
    QString deviceModelId;
    QString deviceModel;
    QString systemGuid;
    QVariantMap deviceInfoData;
};

// This machine as the backend knows it: a stable identifier and the
// machine's description. Empty until collected.
class DeviceIdentity
{
public:
    explicit DeviceIdentity(DeviceDescription description = {}) : m_description(std::move(description))
    {
        m_identified->open();
    }

    const DeviceDescription &description() const { return m_description; }
    QString deviceId() const { return m_description.deviceId; }
    QString deviceName() const { return m_description.deviceName; }
    QString deviceBrand() const { return m_description.deviceBrand; }
    QString deviceModelId() const { return m_description.deviceModelId; }
    QString deviceModel() const { return m_description.deviceModel; }
    QString systemGuid() const { return m_description.systemGuid; }
    QVariantMap deviceInfoData() const { return m_description.deviceInfoData; }

    // Reads the machine's description, which never waits on the secure store; the identifier
    // stays as it is.
    void describe();
    // The description, then the saved identifier; without one, derives it from the machine id
    // or, failing that, generates and saves one.
    QCoro::Task<> collect(SecureValues &secure);
    // Completes once no collection is under way: the identifier is known (requests carry it).
    QCoro::Task<> waitIdentified() const;

private:
    DeviceDescription m_description;
    std::shared_ptr<Latch> m_identified = std::make_shared<Latch>();
};

} // namespace vx
