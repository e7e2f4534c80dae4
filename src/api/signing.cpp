#include "api/signing.h"

#include <QCryptographicHash>

namespace vx {

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Placeholders until request signing lands.
QString signRequest(QJsonObject &)
{
    return {};
}

QString signRequest(const QString &)
{
    return {};
}

} // namespace vx
