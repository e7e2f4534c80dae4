#include "store/pending_transactions.h"

#include "core/logging.h"
#include "platform/secure_store.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vx {

QCoro::Task<> prunePendingTransactions(QJsonValue stored, QDateTime now, SecureValues &secure)
{
    if (stored.isNull() || stored.isUndefined())
        co_return;
    try {
        const QJsonObject records = stored.isObject() ? stored.toObject() : QJsonObject();
        const qint64 oldest = now.toMSecsSinceEpoch()
                              - std::chrono::duration_cast<std::chrono::milliseconds>(kPendingTransactionMaxAge).count();
        QJsonObject kept;
        for (auto it = records.begin(); it != records.end(); ++it) {
            const QJsonValue date = it.value().toObject().value(QLatin1String("transactionDate"));
            if (!date.isDouble() && !date.isString())
                continue;
            bool ok = true;
            const qint64 ms = date.isDouble() ? qint64(date.toDouble()) : date.toString().toLongLong(&ok);
            if (!ok || ms < oldest)
                continue;
            kept.insert(it.key(), it.value());
        }
        if (kept.isEmpty())
            co_await secure.removeValue(secure::pendingTransactions);
        else if (kept != records)
            co_await secure.writeValue(secure::pendingTransactions, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    } catch (...) {
        logDebug(QStringLiteral("Pending transactions not pruned"));
    }
}

} // namespace vx
