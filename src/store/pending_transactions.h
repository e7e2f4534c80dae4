#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <chrono>

#include <qcoro/qcorotask.h>

#include "core/storage_keys.h"
#include "core/time_text.h"

namespace vx {

class SecureValues;

// Secure-store map of App Store transactions that still wait for completion:
// key -> {"attempt", "transactionDate" (ms since the epoch)}.
inline constexpr std::chrono::hours kPendingTransactionMaxAge{72};

// The records left after dropping every one without "transactionDate" or older than 72 hours
// before now; anything but a map counts as empty.
QJsonObject prunedPendingRecords(const QJsonValue &stored, const QDateTime &now);

// Start-up clean-up of the stored map: drops every record without "transactionDate" or older
// than 72 hours before now, writes the rest back or deletes the key when nothing is left.
// Nothing for a missing value. Never throws.
QCoro::Task<> prunePendingTransactions(QJsonValue stored, QDateTime now, SecureValues &secure);

// The one keeper of the stored transaction records while the client runs. It reads the stored
// map once, before its first change, so records of an earlier run are kept; every change is
// made to that map and written in order, one write at a time, so two updates never write over
// each other. None of these throws: storage failures leave the map in memory as it is.
class PendingTransactionBook : public QObject
{
    Q_OBJECT

public:
    PendingTransactionBook(SecureValues &secure, ClockSource now, QObject *parent = nullptr);

    // One more update asked for completion of key: the record is made (attempt 0, date from the
    // transaction date when it is a whole number, else now) when absent, its attempt raised by
    // one and the map written. Completes with the new attempt count once written.
    QCoro::Task<int> recordAttempt(QString key, QString transactionDate);
    // The attempt count of key, 0 when it has no record.
    QCoro::Task<int> attempts(QString key);
    // Forgets key; the secure key goes when the map is empty.
    QCoro::Task<> remove(QString key);
    // The start-up clean-up (prunedPendingRecords) on the stored map.
    QCoro::Task<> prune();
    // The records as they stand (for tests and the start-up).
    QCoro::Task<QJsonObject> records();

Q_SIGNALS:
    void loadFinished();
    void writeFinished();

private:
    QCoro::Task<> ensureLoaded();
    QCoro::Task<> save();

    SecureValues &m_secure;
    ClockSource m_now;
    QJsonObject m_records;
    bool m_loaded = false;
    bool m_loading = false;
    // The stored value held entries (or was a value) that are no records.
    bool m_storedJunk = false;
    bool m_writing = false;
    quint64 m_changes = 0;  // changes made to m_records
    quint64 m_written = 0;  // changes the store holds
};

} // namespace vx
