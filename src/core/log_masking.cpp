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

// The key as compared: decoded, lower case, without the "+" and spaces a form encoder puts
// between words.
QString comparedKey(const QString &key)
{
    QString out = decodedKey(key).toLower();
    out.removeIf([](QChar c) { return c == QLatin1Char('+') || c.isSpace(); });
    return out;
}

// A path segment after which a secret follows: one that ends in the name of one ("token",
// "reset-password", "session"); a path of "accesses" or "codes" leads to no secret.
bool isSecretSegment(const QString &segment)
{
    static const char *const endings[] = {"token", "password", "pwd", "secret", "session", "sessionid", "key",
                                          "signature", "auth"};
    QString compared = comparedKey(segment);
    compared.removeIf([](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.'); });
    for (const char *ending : endings)
        if (compared.endsWith(QLatin1String(ending)))
            return true;
    return false;
}

// Replaces the given capture of every match whose key capture names a secret (every match
// when keyGroup is 0).
QString maskMatches(const QString &text, const QRegularExpression &pattern, int keyGroup, int valueGroup,
                    const QString &mask, bool (*secret)(const QString &) = &isSecretKey)
{
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (keyGroup > 0 && !secret(m.captured(keyGroup)))
            continue;
        if (m.capturedStart(valueGroup) < last)
            continue;
        out += QStringView(text).mid(last, m.capturedStart(valueGroup) - last);
        out += mask;
        last = m.capturedEnd(valueGroup);
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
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
                                        "access",   "key",    "salt",  "auth", "session", "cookie"};
    const QString lower = comparedKey(key);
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

QString maskSecretsInText(const QString &text)
{
    QString out = maskSecretsInQuery(text);
    const QString mask = QString::fromLatin1(secretMask);
    // Pairs written with blanks around "=" ("token = S"), which no query has.
    if (out.contains(QLatin1Char('='))) {
        static const QRegularExpression spaced(
            QStringLiteral(R"re((?:^|[\s,;{(\[])([A-Za-z0-9_.+%-]+)(?:[ \t]+=[ \t]*|=[ \t]+)([^\s,;&"]+))re"));
        out = maskMatches(out, spaced, 1, 2, mask);
    }
    // Most log lines hold none of these: they need no pattern.
    if (out.contains(QLatin1Char(':'))) {
        // Cookies whatever their names: the whole value of a Cookie or Set-Cookie header line.
        static const QRegularExpression cookies(
            QStringLiteral(R"re((?:^|[\s,;{(\["])(?:Set-)?Cookie"?[ \t]*:[ \t]*"?([^\r\n"]+))re"),
            QRegularExpression::CaseInsensitiveOption);
        if (out.contains(QLatin1String("ookie"), Qt::CaseInsensitive))
            out = maskMatches(out, cookies, 0, 1, mask);
        // JSON within a JSON text: \"token\":\"S\".
        static const QRegularExpression escapedMember(
            QStringLiteral(R"re(\\"([^"\\]*)\\"\s*:\s*(\\"[^"]*?\\"|[^\s,}\]\\"]+))re"));
        if (out.contains(QLatin1String("\\\"")))
            out = maskMatches(out, escapedMember, 1, 2, QStringLiteral("\\\"") + mask + QStringLiteral("\\\""));
        // "key": "value" or "key": value, as JSON writes members.
        static const QRegularExpression member(
            QStringLiteral(R"re("((?:[^"\\]|\\.)*)"\s*:\s*("((?:[^"\\]|\\.)*)"|[^\s,}\]"]+))re"));
        out = maskMatches(out, member, 1, 2, QLatin1Char('"') + mask + QLatin1Char('"'));
        // Header lines: "token: S", "Authorization: Bearer S" (the scheme stays).
        static const QRegularExpression header(QStringLiteral(
            R"re((?:^|[\s,;{(\[])([A-Za-z0-9_.+-]+)[ \t]*:[ \t]*(?:(?:Bearer|Basic|Token)[ \t]+)?([^\s,;]+))re"),
            QRegularExpression::CaseInsensitiveOption);
        out = maskMatches(out, header, 1, 2, mask);
    }
    static const QRegularExpression bearer(QStringLiteral(R"re(\bBearer[ \t]+([^\s,;"]+))re"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (out.contains(QLatin1String("earer"), Qt::CaseInsensitive))
        out = maskMatches(out, bearer, 0, 1, mask);
    // A secret in a path: the segment after one that names a secret ("/token/S", "/reset-password/S").
    if (out.contains(QLatin1Char('/'))) {
        static const QRegularExpression segment(QStringLiteral(R"re(/([A-Za-z0-9_.+%-]+)(?=/([^/?#\s"]+)))re"));
        out = maskMatches(out, segment, 1, 2, mask, &isSecretSegment);
    }
    // Sign-in names are e-mail addresses, "+" tags included, percent-encoded in a query too, in
    // any script.
    static const QRegularExpression email(
        QStringLiteral(R"re([\p{L}\p{N}._%+-]+(?:@|%40)[\p{L}\p{N}%-]+(?:\.[\p{L}\p{N}%-]+)+)re"),
        QRegularExpression::CaseInsensitiveOption);
    if (out.contains(QLatin1Char('@')) || out.contains(QLatin1String("%40")))
        out = maskMatches(out, email, 0, 0, mask);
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
            out << maskSecretsInText(text);
        return out;
    }
    case QMetaType::QString:
        return maskSecretsInText(message.toString());
    case QMetaType::QByteArray:
        return maskSecretsInText(QString::fromUtf8(message.toByteArray()));
    case QMetaType::QUrl:
        return maskSecretsInText(message.toUrl().toString());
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
