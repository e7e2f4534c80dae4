#pragma once

#include "account/user_model.h"
#include "core/session.h"
#include "core/translation.h"
#include "store/store_model.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace vx {

class ApiClient;

// The backend's refusals the points pages tell apart.
inline constexpr auto kCheckInNotAccess = "not access";
inline constexpr auto kCheckInAlreadyDone = "already checkin";
inline constexpr auto kNotEnoughScore = "not enough score";

// Activities of a points movement, by its "type".
inline constexpr auto kActivitySignup = trKey("history_user_signup");
inline constexpr auto kActivityRedeem = trKey("history_redeem");
inline constexpr auto kActivityRefereeBuy = trKey("referee_buy_desc");
inline constexpr auto kActivityAdjustment = trKey("point_adjustment_desc");
inline constexpr auto kActivityUnknown = trKey("not_applicable");

// A points movement of the backend with "date" (local time; absent when "created" is missing
// or unreadable), "activity" (a translation key by "type") and "activityItem" (what it is
// about; may be absent) added. A plain "desc" is the item itself; a JSON one names it, for a
// sign-up by its "name", for a redeemed plan by its "name" map in lang, else in "cn".
QVariantMap normalizePointsHistoryEntry(const QJsonObject &entry, const QString &lang);
// Newest first; entries without a date last.
void sortPointsHistory(QVariantList &entries);

// The user's points: the daily check-in, redeeming points for a plan and the history of
// movements. Check-in and redeem refresh the user before they count as done, so the new
// balance is in the record when they complete.
class PointsModel : public QObject
{
    Q_OBJECT

public:
    PointsModel(ApiClient &api, Session &session, AccountRecord &account, const Translator &texts,
                QObject *parent = nullptr);

    // The movements, newest first, normalised.
    const QVariantList &pointsHistory() const { return m_history; }
    bool historyLoading() const { return m_historyLoading; }

    QCoro::Task<StoreResult> checkIn();
    QCoro::Task<StoreResult> redeemPoints(QString pid);
    // Loads the history with the signed-in user's token; a call while one runs returns at once.
    // Never fails: a failure leaves the list as it was (a dead session signs out).
    QCoro::Task<> loadPointsHistory();
    // Signed out: the list goes, and an answer still on its way is dropped.
    void clearHistory();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<StoreResult> callThenRefresh(std::function<QCoro::Task<QJsonObject>(ApiClient &)> call);

    ApiClient &m_api;
    Session &m_session;
    AccountRecord &m_account;
    const Translator &m_texts;
    QVariantList m_history;
    bool m_historyLoading = false;
    quint64 m_clears = 0;
};

} // namespace vx
