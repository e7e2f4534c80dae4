/*
 * Sorts an answer map into a usable payload or an exception. The checks build on each other: an
 * "error" entry is raised first, then "data" must be an object, and last its "status" must be
 * "ok". A refused status is turned into text through the caller's table of phrases and translation
 * keys.
 */
#include "api/endpoint_support.h"

#include "api/api_client.h"
#include "api/api_exception.h"

namespace vx::endpoint {

bool hasError(const QVariantMap &answer)
{
    return answer.contains(QStringLiteral("error"));
}

void raiseApiError(const Translator &texts, const QVariantMap &answer)
{
    throw ApiException(texts, answer.value(QStringLiteral("error")).toMap());
}

QJsonValue payloadOf(const QVariantMap &answer)
{
    return QJsonValue::fromVariant(answer.value(QStringLiteral("data")));
}

QJsonObject payloadMap(const Translator &texts, const QVariantMap &answer)
{
    // A missing "data" entry becomes a JSON null here, so it fails the object check just as a list
    // or a plain text does.
    const QJsonValue payload = payloadOf(answer);
    if (!payload.isObject())
        raiseMalformed(texts);
    return payload.toObject();
}

bool statusOk(const QJsonObject &payload)
{
    // A missing or non-string status reads as an empty text and so counts as not ok.
    return payload.value(QLatin1String("status")).toString() == QLatin1String("ok");
}

QJsonObject answerPayload(const Translator &texts, const QVariantMap &answer)
{
    if (hasError(answer))
        raiseApiError(texts, answer);
    return payloadMap(texts, answer);
}

QJsonObject okPayload(const Translator &texts, const QVariantMap &answer, const QList<ReasonRow> &rows,
                      const QString &catchAllKey)
{
    const QJsonObject payload = answerPayload(texts, answer);
    if (!statusOk(payload))
        raiseRefusal(texts, payload, rows, catchAllKey);
    return payload;
}

std::optional<QString> reasonOf(const QJsonObject &payload)
{
    // An absent key is undefined while an explicit null is null; both mean no reason. A number is
    // still turned into text, so it can match a phrase.
    const QJsonValue reason = payload.value(QLatin1String("reason"));
    if (reason.isUndefined() || reason.isNull())
        return std::nullopt;
    return valueText(reason);
}

QString translateKeys(const Translator &texts, const QStringList &keys)
{
    return keys.size() == 1 ? texts.translate(keys.first()) : texts.translateFirstOf(keys);
}

std::optional<QString> mappedReason(const Translator &texts, const std::optional<QString> &reason, const QList<ReasonRow> &rows)
{
    if (!reason)
        return std::nullopt;
    for (const ReasonRow &row : rows) {
        // Phrases must match in full and in case, and the first matching row wins, so row order
        // matters when two rows share a phrase.
        if (row.phrases.contains(*reason))
            return translateKeys(texts, row.keys);
    }
    return std::nullopt;
}

void raiseRefusal(const Translator &texts, const QJsonObject &payload, const QList<ReasonRow> &rows, const QString &catchAllKey)
{
    const std::optional<QString> reason = reasonOf(payload);
    if (const auto text = mappedReason(texts, reason, rows))
        throw MessageError(*text);
    if (!catchAllKey.isEmpty())
        throw MessageError(texts.translate(catchAllKey));
    // Without a reason this passes an empty optional on, so the error carries no backend text.
    throw MessageError(reason);
}

void rejectInput(const Translator &texts, const QStringList &keys)
{
    throw MessageError(translateKeys(texts, keys));
}

void raiseMalformed(const Translator &texts)
{
    throw MessageError(texts.translate(QStringLiteral("error_500")));
}

QString valueText(const QJsonValue &value)
{
    return queryValueText(value);
}

} // namespace vx::endpoint
