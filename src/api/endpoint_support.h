#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include "core/translation.h"

namespace vx::endpoint {

// One row of a refusal table: the backend's phrases and the keys their text comes from
// (one key: tr; several: the first that has a translation).
struct ReasonRow
{
    QStringList phrases;
    QStringList keys;
};

bool hasError(const QVariantMap &answer);
// ApiException from the answer's error map.
[[noreturn]] void raiseApiError(const Translator &texts, const QVariantMap &answer);

QJsonValue payloadOf(const QVariantMap &answer);
// The payload as a map; a payload of another shape fails the call.
QJsonObject payloadMap(const Translator &texts, const QVariantMap &answer);
bool statusOk(const QJsonObject &payload);
// The payload map of an answer; an "error" answer raises its ApiException.
QJsonObject answerPayload(const Translator &texts, const QVariantMap &answer);
// The payload of an answer whose status is "ok": an "error" answer raises its ApiException, any
// other status the refusal (as raiseRefusal does with rows and catchAllKey).
QJsonObject okPayload(const Translator &texts, const QVariantMap &answer, const QList<ReasonRow> &rows = {},
                      const QString &catchAllKey = {});
// The refusal's reason as text; none when absent or null.
std::optional<QString> reasonOf(const QJsonObject &payload);

QString translateKeys(const Translator &texts, const QStringList &keys);
// The text of the first row naming reason; none when no row does.
std::optional<QString> mappedReason(const Translator &texts, const std::optional<QString> &reason, const QList<ReasonRow> &rows);

// MessageError for a refusal: the mapped text, else the catch-all key's text when given,
// else the reason unchanged.
[[noreturn]] void raiseRefusal(const Translator &texts, const QJsonObject &payload, const QList<ReasonRow> &rows = {},
                               const QString &catchAllKey = {});
// MessageError with the text of keys (input rejected before sending).
[[noreturn]] void rejectInput(const Translator &texts, const QStringList &keys);
// The call failed on an answer of the wrong shape.
[[noreturn]] void raiseMalformed(const Translator &texts);

// The text of a JSON value as it travels in a query or a text field.
QString valueText(const QJsonValue &value);

} // namespace vx::endpoint
