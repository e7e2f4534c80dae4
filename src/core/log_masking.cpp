#include "core/log_masking.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace vx {

namespace {

// "pass%2577ord" is meant as a key too: decode until nothing changes (a few rounds).
QString decodedKey(const QString &key)
{
    QString current = key;
    for (int round = 0; round < 3 && current.contains(QLatin1Char('%')); ++round) {
        const QString next = QUrl::fromPercentEncoding(current.toUtf8());
        if (next == current)
            break;
        current = next;
    }
    return current;
}

QVariantList maskList(const QVariantList &list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant &v : list)
        out << maskSecrets(v);
    return out;
}

} // namespace

bool isSecretKey(const QString &key)
{
    static const char *const words[] = {"password", "pwd",    "token", "code", "sign",    "secret", "cardno",
                                        "access",   "key",    "salt",  "auth", "session"};
    const QString lower = decodedKey(key).toLower();
    if (lower == QLatin1String("country_code") || lower == QLatin1String("error_code"))
        return false;
    for (const char *word : words) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString maskSecretsInQuery(const QString &urlOrQuery)
{
    // Most log lines hold no pair at all: they need no pattern (which costs a compilation first).
    if (!urlOrQuery.contains(QLatin1Char('=')))
        return urlOrQuery;
    static const QRegularExpression pair(QStringLiteral("(^|[?&;#])([^=&;?#\\s]+)=([^&;#\\s]*)"));
    QString out;
    out.reserve(urlOrQuery.size());
    qsizetype last = 0;
    auto it = pair.globalMatch(urlOrQuery);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!isSecretKey(m.captured(2)))
            continue;
        out += QStringView(urlOrQuery).mid(last, m.capturedStart(3) - last);
        out += QLatin1String(secretMask);
        last = m.capturedEnd(3);
    }
    out += QStringView(urlOrQuery).mid(last);
    return out;
}

QVariantMap maskSecretsInMap(const QVariantMap &map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), isSecretKey(it.key()) ? QVariant(QString::fromLatin1(secretMask))
                                                   : maskSecrets(it.value()));
    return out;
}

QVariant maskSecrets(const QVariant &message)
{
    switch (message.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject:
        return maskSecretsInMap(message.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QJsonArray:
        return maskList(message.toList());
    case QMetaType::QStringList: {
        QStringList out;
        for (const QString &text : message.toStringList())
            out << maskSecretsInQuery(text);
        return out;
    }
    case QMetaType::QString:
        return maskSecretsInQuery(message.toString());
    case QMetaType::QJsonValue: {
        const QJsonValue v = message.toJsonValue();
        if (v.isObject() || v.isArray() || v.isString())
            return maskSecrets(v.toVariant());
        return message;
    }
    default:
        return message;
    }
}

} // namespace vx
