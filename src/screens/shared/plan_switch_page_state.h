#pragma once

#include "api/order.h"
#include "core/time_text.h"
#include "core/translation.h"
#include "ui/page_state.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kEventSwitchPlan = "switch_plan";
class ConfigValues;
class EventLog;
class PlanOrders;
class StoreAccount;
class StoreNavigation;
class StoreNotices;

// Days left as an order row shows them: whole days and "+" for a part day.
QString orderDaysText(const Translator &texts, qint64 seconds);

// The user's plans: the orders in force, the current one among them, and those no longer in
// force. Another order in force becomes the current plan after a confirmation.
class PlanSwitchPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    // One map per order, in force first: "oid", "name", "daysText", "devicesText",
    // "payTimeText", "inForce", "current", "selectable", "checked", "showUpgrade".
    Q_PROPERTY(QVariantList orders READ orders NOTIFY ordersChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY ordersChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    PlanSwitchPageState(StoreAccount &user, PlanOrders &access, StoreNotices &notices, StoreNavigation &navigation,
                        EventLog &events, const Translator &texts, const ConfigValues &config, ClockSource clock,
                        QObject *parent = nullptr);

    QVariantList orders() const;
    bool loading() const;
    bool busy() const { return m_busy; }
    std::optional<QString> currentOid() const { return m_currentOid; }
    int deviceCount() const { return m_deviceCount; }

    // The user chose an order's row: after a confirmation it becomes the current plan.
    Q_INVOKABLE void chooseOrder(const QString &oid);
    Q_INVOKABLE void openUpgrade();

    // The steps behind the rows, awaitable for tests.
    QCoro::Task<> confirmAndSwitch(QString oid);
    QCoro::Task<> confirmPlanSwitch();

Q_SIGNALS:
    void ordersChanged();
    void busyChanged();

protected:
    void onStart() override;

private:
    void userChanged();
    QCoro::Task<> reload();
    std::optional<Order> orderInForce(const QString &oid) const;
    void setBusy(bool value);

    StoreAccount &m_user;
    PlanOrders &m_access;
    StoreNotices &m_notices;
    StoreNavigation &m_navigation;
    EventLog &m_events;
    const Translator &m_texts;
    const ConfigValues &m_config;
    ClockSource m_clock;
    bool m_reloadPending = false;
    bool m_wasSignedIn = false;
    bool m_busy = false;
    std::optional<QString> m_chosenOid;
    std::optional<QString> m_currentOid;
    int m_deviceCount = 0;
};

} // namespace vx
