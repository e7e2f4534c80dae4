/*
 * Describes the computer and settles its device identifier: the stored one if present, else the
 * MD5 of the system GUID, else a random one that is then saved. collect does the work and opens a
 * latch when it ends; waitIdentified lets others wait for that.
 */
#include "platform/device_identity.h"

#include "core/logging.h"
#include "platform/device_information.h"
#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <optional>

namespace vx {

namespace {

QString md5Of(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString randomIdentifier()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words fill the buffer.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return md5Of(QString::fromLatin1(bytes.toBase64()));
}

} // namespace

void DeviceIdentity::describe()
{
    DeviceDescription d;
    d.deviceInfoData = queryComputerInfo();
    d.systemGuid = d.deviceInfoData.value(QStringLiteral("systemGUID")).toString();
    d.deviceName = d.deviceInfoData.value(QStringLiteral("computerName")).toString();
    d.deviceModelId = d.deviceInfoData.value(QStringLiteral("model")).toString();
    const QString marketing = marketingNameOfModel(d.deviceModelId);
    d.deviceModel = marketing.isEmpty() ? d.deviceModelId : marketing;
    // Carried over because d replaces the whole description; otherwise a repeated collect would
    // blank the identifier while it reads the store.
    d.deviceId = m_description.deviceId;
    m_description = std::move(d);
}

QCoro::Task<> DeviceIdentity::collect(SecureValues &secure)
{
    const auto identified = std::make_shared<Latch>();
    m_identified = identified;
    // Opens on every way out, so waiters are released even if reading the store throws. The
    // captured copy is this call's own latch, even if a later call has replaced m_identified.
    const ScopeExit open([identified] { identified->open(); });
    describe();

    const QString key = QString::fromLatin1(kSecureDeviceId);
    const std::optional<QString> stored = co_await secure.read(key);
    QString identifier = stored.value_or(QString());
    const QString systemGuid = m_description.systemGuid;
    // Not saved, since the same GUID gives the same hash at the next start.
    if (identifier.isEmpty() && !systemGuid.isEmpty())
        identifier = md5Of(systemGuid);
    if (identifier.isEmpty()) {
        // Neither a stored identifier nor a machine id: keep the generated one,
        // so this machine stays one device across starts.
        identifier = randomIdentifier();
        // A failed write is only logged: the identifier still serves for this run.
        if (!co_await secure.write(key, identifier))
            logMessage(QStringLiteral("device identifier not saved"));
    }
    m_description.deviceId = identifier;
}

QCoro::Task<> DeviceIdentity::waitIdentified() const
{
    // The local copy keeps the latch alive during the wait, even if collect puts a new one in the
    // member.
    const std::shared_ptr<Latch> identified = m_identified;
    co_await identified->wait();
}

} // namespace vx
