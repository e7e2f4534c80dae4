/*
 * Keeps unfinished transactions as one JSON map in the secure store and drops those that are too
 * old. The free functions work on a value that was already read, while the book holds the map in
 * memory and is its own source once loaded. Its public calls first wait for ensureLoaded, then
 * read or change m_records, and changes go out through save. Storage failures are logged and not
 * passed to the caller.
 */
#include "store/pending_transactions.h"

#include "core/logging.h"
#include "platform/secure_store.h"

#include <QJsonDocument>

#include <qcoro/qcorosignal.h>

namespace vx {

namespace {

// A stored date in ms: a JSON number or the digits of one.
std::optional<qint64> recordDateMs(const QJsonValue &date)
{
    if (date.isDouble())
        return qint64(date.toDouble());
    if (date.isString()) {
        bool ok = false;
        const qint64 ms = date.toString().toLongLong(&ok);
        // Text that isn't a whole number gives no date, and pruning then drops its record.
        if (ok)
            return ms;
    }
    return std::nullopt;
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QJsonObject prunedPendingRecords(const QJsonValue &stored, const QDateTime &now)
{
    const QJsonObject records = stored.isObject() ? stored.toObject() : QJsonObject();
    // 72 hours are 259200000 ms, so with now at 1000000000 the limit is 740800000. A record dated
    // exactly at the limit is kept.
    const qint64 oldest = now.toMSecsSinceEpoch()
                          - std::chrono::duration_cast<std::chrono::milliseconds>(kPendingTransactionMaxAge).count();
    QJsonObject kept;
    for (auto it = records.begin(); it != records.end(); ++it) {
        // An entry that is no map reads as an empty object, has no date and is dropped as well.
        const std::optional<qint64> ms = recordDateMs(it.value().toObject().value(QLatin1String("transactionDate")));
        if (ms && *ms >= oldest)
            kept.insert(it.key(), it.value());
    }
    return kept;
}

QCoro::Task<> prunePendingTransactions(QJsonValue stored, QDateTime now, SecureValues &secure)
{
    if (stored.isNull() || stored.isUndefined())
        co_return;
    try {
        const QJsonObject kept = prunedPendingRecords(stored, now);
        // A stored value that is no map also ends here and its key is deleted. A map that lost
        // nothing is not written again.
        if (kept.isEmpty())
            co_await secure.removeValue(secure::pendingTransactions);
        else if (kept != stored.toObject()) {
            const QString text = compactJson(kept);
            co_await secure.writeValue(secure::pendingTransactions, text);
        }
    } catch (...) {
        logDebug(QStringLiteral("Pending transactions not pruned"));
    }
}

PendingTransactionBook::PendingTransactionBook(SecureValues &secure, ClockSource now, QObject *parent)
    : QObject(parent), m_secure(secure), m_now(std::move(now))
{
}

QCoro::Task<> PendingTransactionBook::ensureLoaded()
{
    if (m_loaded)
        co_return;
    // Callers that arrive during the read wait for it instead of starting a second one, which
    // could put old records over newer changes.
    if (m_loading) {
        while (!m_loaded)
            co_await qCoro(this, &PendingTransactionBook::loadFinished);
        co_return;
    }
    m_loading = true;
    // Stays null when the read fails, which counts as an empty map without junk; m_loaded is still
    // set below, so waiting callers go on.
    QJsonValue stored;
    try {
        stored = co_await m_secure.readJsonValue(secure::pendingTransactions);
    } catch (...) {
        logDebug(QStringLiteral("Pending transactions not read"));
    }
    // Entries that are no maps carry nothing to keep.
    const QJsonObject read = stored.toObject();
    // Remembers what m_records can't show, so that prune knows the stored value differs from the
    // map in memory.
    m_storedJunk = !stored.isNull() && !stored.isUndefined() && !stored.isObject();
    for (auto it = read.begin(); it != read.end(); ++it) {
        if (it.value().isObject())
            m_records.insert(it.key(), it.value());
        else
            m_storedJunk = true;
    }
    // Both flags change before the signal, because the callers it wakes test m_loaded again.
    m_loaded = true;
    m_loading = false;
    Q_EMIT loadFinished();
}

QCoro::Task<> PendingTransactionBook::save()
{
    // Numbers this change. If changes 2 and 3 arrive while 1 is being written, the next round
    // writes both at once with taking at 3, and both callers then finish.
    const quint64 wanted = ++m_changes;
    if (m_writing) {
        // The running write loop takes this change too.
        while (m_written < wanted)
            co_await qCoro(this, &PendingTransactionBook::writeFinished);
        co_return;
    }
    m_writing = true;
    while (m_written < m_changes) {
        // Taken together with the snapshot, before any wait: a change made during the write raises
        // m_changes above this and brings another round.
        const quint64 taking = m_changes;
        const QJsonObject snapshot = m_records;
        const QString text = compactJson(snapshot);
        try {
            if (snapshot.isEmpty())
                co_await m_secure.removeValue(secure::pendingTransactions);
            else
                co_await m_secure.writeValue(secure::pendingTransactions, text);
        } catch (...) {
            logDebug(QStringLiteral("Pending transactions not written"));
        }
        // Moves on after a failed write too, otherwise the loop would repeat it without end and
        // the waiting callers would never finish.
        m_written = taking;
        Q_EMIT writeFinished();
    }
    // Nothing is awaited between the loop's last test and this line, so no change can slip in
    // unwritten.
    m_writing = false;
}

QCoro::Task<int> PendingTransactionBook::recordAttempt(QString key, QString transactionDate)
{
    co_await ensureLoaded();
    // Nothing is awaited from here until the record is back in the map, so two calls for a new key
    // count 1 and 2 rather than both 1.
    QJsonObject record = m_records.value(key).toObject();
    if (record.isEmpty()) {
        bool whole = false;
        // " 1700 " gives 1700, while an empty text or "12.5" isn't whole and the current time is
        // used. A later attempt keeps the first date, so retries don't extend a record's age
        // limit.
        const qint64 date = transactionDate.trimmed().toLongLong(&whole);
        record.insert(QStringLiteral("attempt"), 0);
        record.insert(QStringLiteral("transactionDate"), whole ? date : m_now().toMSecsSinceEpoch());
    }
    const int attempt = record.value(QLatin1String("attempt")).toInt() + 1;
    record.insert(QStringLiteral("attempt"), attempt);
    m_records.insert(key, record);
    co_await save();
    co_return attempt;
}

QCoro::Task<int> PendingTransactionBook::attempts(QString key)
{
    co_await ensureLoaded();
    co_return m_records.value(key).toObject().value(QLatin1String("attempt")).toInt();
}

QCoro::Task<> PendingTransactionBook::remove(QString key)
{
    co_await ensureLoaded();
    // An unknown key changes nothing and so costs no write.
    if (!m_records.contains(key))
        co_return;
    m_records.remove(key);
    co_await save();
}

QCoro::Task<> PendingTransactionBook::prune()
{
    co_await ensureLoaded();
    const QJsonObject kept = prunedPendingRecords(m_records, m_now());
    // With junk in the store the map is written even when no record was dropped, since that write
    // is what clears the junk.
    if (kept == m_records && !m_storedJunk)
        co_return;
    m_records = kept;
    m_storedJunk = false;
    co_await save();
}

QCoro::Task<QJsonObject> PendingTransactionBook::records()
{
    co_await ensureLoaded();
    // Hands out a copy, so later changes in the book don't show in it.
    co_return m_records;
}

} // namespace vx
