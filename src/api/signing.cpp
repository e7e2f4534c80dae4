#include "api/signing.h"

#include "core/build_settings.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace vx {

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QByteArray signingSalt()
{
    return BuildSettings::string(QStringLiteral("api_sign_salt")).toLatin1();
}

QByteArray querySignTable()
{
    const QByteArray table = BuildSettings::string(QStringLiteral("api_query_sign_table")).toLatin1();
    if (table.size() != 11)
        qWarning("api_query_sign_table must hold 11 characters");
    return table;
}

QString signRequest(QJsonObject &body, const ClockSource &clock)
{
    return signRequestAt(body, clock().toMSecsSinceEpoch());
}

QString signRequest(OrderedJson &body, const ClockSource &clock)
{
    return signRequestAt(body, clock().toMSecsSinceEpoch());
}

QString signRequest(const QString &pathAndQuery, const ClockSource &clock)
{
    return signRequestAt(pathAndQuery, clock().toMSecsSinceEpoch());
}

QString signRequestAt(QJsonObject &body, qint64 timestampMs)
{
    body.insert(QStringLiteral("timestamp"), timestampMs);
    // QJsonObject keeps its keys sorted by UTF-16 code unit, which is the order the
    // backend hashes; compact output writes non-ASCII raw and leaves "/" alone.
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QJsonDocument(body).toJson(QJsonDocument::Compact));
    hash.addData(signingSalt());
    return QString::fromLatin1(hash.result().toHex());
}

QString signRequestAt(OrderedJson &body, qint64 timestampMs)
{
    body.insert(QStringLiteral("timestamp"), timestampMs);
    QJsonObject sorted = body.toJsonObject();
    return signRequestAt(sorted, timestampMs);
}

QString signRequestAt(const QString &pathAndQuery, qint64 timestampMs)
{
    QString suffix = pathAndQuery.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    suffix += QLatin1String("timestamp=") + QString::number(timestampMs);

    // The eleven replacements run "&" first, then the digits, and no replacement is a
    // digit, so each character changes at most once: one pass over the bytes does it.
    const QByteArray table = querySignTable();
    QByteArray text = pathAndQuery.toUtf8();
    text += suffix.toLatin1();
    if (table.size() == 11) {
        char *p = text.data();
        const char *end = p + text.size();
        for (; p != end; ++p) {
            const char c = *p;
            if (c == '&')
                *p = table[0];
            else if (c >= '0' && c <= '9')
                *p = table[1 + (c - '0')];
        }
    }
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    return suffix + QLatin1String("&sign=") + QString::fromLatin1(digest);
}

} // namespace vx
