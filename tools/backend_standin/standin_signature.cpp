/*
 * Computes and checks the two request signatures, one over a JSON map and one over a GET target.
 * Both checks recompute the hash with the shared signing values and compare it with the sign that
 * was sent; with incomplete values they fail.
 */
#include "standin_signature.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include "api/signing.h"
#include "core/build_settings.h"

namespace vx::standin {

SigningValues loadSigningValues(const QJsonObject &seedSigning)
{
    SigningValues values;
    values.salt = BuildSettings::string(QString::fromLatin1(saltSetting),
                                        seedSigning.value(QLatin1String("salt")).toString());
    values.queryTable = BuildSettings::string(QString::fromLatin1(queryTableSetting),
                                              seedSigning.value(QLatin1String("query_table")).toString());
    return values;
}

QString mapSignature(const SigningValues &values, QJsonObject body)
{
    // The signature cannot cover itself. The body is a copy, so the caller's map keeps its "sign".
    body.remove(QLatin1String("sign"));
    // QJsonObject keeps its keys sorted by code unit, which is the order the signature needs.
    const QString json = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return md5Hex(json + values.salt);
}

QString querySignature(const SigningValues &values, const QString &signedText)
{
    QString text = signedText;
    const QString originals = QStringLiteral("&0123456789");
    // Each pass runs over the whole text, so the order matters: with "5" as the first table entry,
    // "&" becomes "5" and is changed again by the entry for "5".
    for (int i = 0; i < originals.size() && i < values.queryTable.size(); ++i)
        text.replace(originals.at(i), values.queryTable.at(i));
    return md5Hex(text);
}

bool verifyMapSignature(const SigningValues &values, const QJsonObject &body)
{
    const QJsonValue sign = body.value(QLatin1String("sign"));
    const QJsonValue timestamp = body.value(QLatin1String("timestamp"));
    // The timestamp has to be a JSON number; the same digits in a string are refused.
    if (!values.isComplete() || !sign.isString() || !timestamp.isDouble())
        return false;
    return sign.toString() == mapSignature(values, body);
}

bool verifyQuerySignature(const SigningValues &values, const QString &target)
{
    // Sign must come last, directly after the timestamp. For "/p?x=1&timestamp=17&sign=..." the
    // first capture, the signed text, is "/p?x=1&timestamp=17".
    static const QRegularExpression tail(QStringLiteral("^(.*[?&]timestamp=\\d+)&sign=([0-9a-f]{32})$"));
    const auto match = tail.match(target);
    if (!values.isComplete() || !match.hasMatch())
        return false;
    return match.captured(2) == querySignature(values, match.captured(1));
}

} // namespace vx::standin
