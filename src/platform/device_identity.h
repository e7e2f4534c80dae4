#pragma once

#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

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
    explicit DeviceIdentity(DeviceDescription description = {}) : m_description(std::move(description)) {}

    const DeviceDescription &description() const { return m_description; }
    QString deviceId() const { return m_description.deviceId; }
    QString deviceName() const { return m_description.deviceName; }
    QString deviceBrand() const { return m_description.deviceBrand; }
    QString deviceModelId() const { return m_description.deviceModelId; }
    QString deviceModel() const { return m_description.deviceModel; }
    QString systemGuid() const { return m_description.systemGuid; }
    QVariantMap deviceInfoData() const { return m_description.deviceInfoData; }

    // Reads the machine's description and the saved identifier; without one,
    // derives it from the machine id or, failing that, generates and saves one.
    QCoro::Task<> collect(SecureValues &secure);

private:
    DeviceDescription m_description;
};

} // namespace vx
