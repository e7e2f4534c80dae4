/*
 * Runs the points actions against the backend and keeps the list of points movements. Check-in and
 * redeeming share callThenRefresh, which sends the request and, only if that succeeds, reloads the
 * user record. loadPointsHistory fetches one answer at a time, passes each entry through
 * normalizePointsHistoryEntry, sorts the result and replaces the list as a whole. m_historyLoading
 * keeps a second load out, and m_clears tells a load whether clearHistory ran while it was
 * waiting.
 */
#include "store/points_model.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "api/endpoint_support.h"
#include "api/freshness_cache.h"
#include "core/async.h"
#include "core/latin1.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace vx {

namespace {

// The text of a JSON value as the history shows it: numbers without a fraction as integers.
QString historyText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Fifteen digits keep a ten-digit number such as 1700000000 in plain form; the default of six
    // would turn it into 1.7e+09.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Written back as compact JSON, so a "desc" sent as an object starts with a brace and takes
    // the same path as one sent as a string.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return {};
}

} // namespace

QVariantMap normalizePointsHistoryEntry(const QJsonObject &entry, const QString &lang)
{
    QVariantMap out = entry.toVariantMap();
    // Both names are reserved for the values worked out here. Without the removal a field of that
    // name from the backend would show through whenever nothing is inserted below.
    out.remove(QStringLiteral("date"));
    out.remove(QStringLiteral("activityItem"));
    if (const auto date = parseServerTime(historyText(entry.value(QLatin1String("created")))))
        out.insert(QStringLiteral("date"), *date);

    const QString desc = historyText(entry.value(QLatin1String("desc")));
    QJsonObject descObject;
    if (desc.isEmpty() || !desc.startsWith(QLatin1Char('{'))) {
        out.insert(QStringLiteral("activityItem"), desc);
    } else {
        // Broken JSON is not shown raw: descObject stays empty and the entry has no item.
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(desc.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && parsed.isObject())
            descObject = parsed.object();
    }

    const QString type = historyText(entry.value(QLatin1String("type")));
    const char *activity = kActivityUnknown;
    if (type == QLatin1String("referral")) {
        activity = kActivitySignup;
        if (descObject.contains(QLatin1String("name")))
            out.insert(QStringLiteral("activityItem"), historyText(descObject.value(QLatin1String("name"))));
    } else if (type == QLatin1String("redeem")) {
        activity = kActivityRedeem;
        // toObject gives an empty map when "name" is missing or is no object, so the lookups below
        // find nothing and no item is set.
        const QJsonObject names = descObject.value(QLatin1String("name")).toObject();
        const QJsonValue name = names.contains(lang) ? names.value(lang) : names.value(QLatin1String("cn"));
        if (!name.isUndefined() && !name.isNull())
            out.insert(QStringLiteral("activityItem"), historyText(name));
    } else if (type == QLatin1String("referee_buy")) {
        activity = kActivityRefereeBuy;
    } else if (type == QLatin1String("adjustment")) {
        activity = kActivityAdjustment;
    }
    // Types not matched above keep kActivityUnknown, and an "activity" sent by the backend is
    // overwritten.
    out.insert(QStringLiteral("activity"), latin1(activity));
    return out;
}

void sortPointsHistory(QVariantList &entries)
{
    const QString key = QStringLiteral("date");
    // Stable, so entries with the same date, and those without one, keep the order in which the
    // backend sent them.
    std::stable_sort(entries.begin(), entries.end(), [&key](const QVariant &a, const QVariant &b) {
        const QVariant da = a.toMap().value(key);
        const QVariant db = b.toMap().value(key);
        // Two undated entries compare as equal, as a sort needs: neither may come before the
        // other.
        if (!da.isValid() || !db.isValid())
            return da.isValid() && !db.isValid();
        return da.toDateTime() > db.toDateTime();
    });
}

PointsModel::PointsModel(ApiClient &api, Session &session, AccountRecord &account, const Translator &texts,
                         QObject *parent)
    : QObject(parent), m_api(api), m_session(session), m_account(account), m_texts(texts)
{
}

// call is taken by value, so the function object and the token it captured live in this
// coroutine's frame until the request is over.
QCoro::Task<StoreResult> PointsModel::callThenRefresh(std::function<QCoro::Task<QJsonObject>(ApiClient &)> call)
{
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> calling = call(m_api);
        answer = co_await std::move(calling);
    } catch (...) {
        // Kept for after the handler, where storeFailure turns it into the result; the refresh is
        // then never reached.
        failure = std::current_exception();
    }
    if (failure)
        co_return storeFailure(failure, m_session, m_texts);
    // refreshedResult receives both outcomes, the request's answer and the refresh, as the action
    // is done only after both.
    const UserResult refreshed = co_await m_account.refreshUser();
    co_return refreshedResult(answer, refreshed);
}

QCoro::Task<StoreResult> PointsModel::checkIn()
{
    // Awaited by name: GCC 12 mishandles temporaries inside a co_await expression.
    QCoro::Task<StoreResult> calling =
        callThenRefresh([token = m_session.token()](ApiClient &api) { return api.requestCheckIn(token); });
    const StoreResult result = co_await std::move(calling);
    co_return result;
}

QCoro::Task<StoreResult> PointsModel::redeemPoints(QString pid)
{
    QCoro::Task<StoreResult> calling =
        callThenRefresh([token = m_session.token(), pid](ApiClient &api) { return api.requestPointsRedeem(pid, token); });
    const StoreResult result = co_await std::move(calling);
    co_return result;
}

QCoro::Task<> PointsModel::loadPointsHistory()
{
    if (m_historyLoading)
        co_return;
    // Set before the first suspension, so a call arriving during the fetch sees it and returns.
    m_historyLoading = true;
    Q_EMIT changed();
    // Remembered to notice a clearHistory during the fetch: if the counter is 4 now and 5
    // afterwards, the answer belongs to a list that was dropped.
    const quint64 clears = m_clears;
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        QCoro::Task<QJsonObject> fetching = m_api.fetchPointsHistory(m_session.token());
        answer = co_await std::move(fetching);
        // The endpoint hands refusals through: one is no empty history, and may end the session.
        if (!endpoint::statusOk(answer))
            throw MessageError(endpoint::reasonOf(answer).value_or(QString()));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before either path signals, so listeners of changed() read the finished state.
    m_historyLoading = false;
    if (failure) {
        Q_EMIT changed();
        // Called for its effect on the session; the result is dropped and m_history stays as it
        // was.
        storeFailure(failure, m_session, m_texts);
        co_return;
    }
    // Another user's answer, or one that came after a sign-out, is not shown.
    if (clears == m_clears) {
        const QString lang = m_api.language();
        QVariantList entries;
        // An answer without the array counts as an empty history and empties the list.
        for (const QJsonValue &entry : answer.value(QLatin1String("points_histories")).toArray())
            entries.append(normalizePointsHistoryEntry(entry.toObject(), lang));
        sortPointsHistory(entries);
        m_history = entries;
    }
    Q_EMIT changed();
}

void PointsModel::clearHistory()
{
    // Counted even when the list is empty, because a first load may still be waiting for its
    // answer.
    ++m_clears;
    if (m_history.isEmpty())
        return;
    m_history.clear();
    Q_EMIT changed();
}

} // namespace vx
