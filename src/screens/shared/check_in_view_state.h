#pragma once

#include "core/clock.h"
#include "core/translation.h"
#include "screens/shared/points_ports.h"
#include "ui/page_state.h"

#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Configuration of the daily check-in.
inline constexpr auto kConfigCheckInStatus = "checkin_status";
inline constexpr auto kConfigCheckInSuccessMsg = trKey("checkin_success_msg");
inline constexpr auto kConfigCheckInOffMsg = trKey("checkin_off_msg");
// Analytics event of a check-in and the advert's event of a press.
inline constexpr auto kCheckInEvent = "check_in";
inline constexpr auto kCheckInAdEvent = "checkin";

// The time of the last check-in the orders show: the pay time of the newest "free" order; none
// when no free order has one.
std::optional<QDateTime> lastCheckInOf(const QList<Order> &orders);

// The home screen's daily check-in button. A signed-in user checks in once a day; for 24 hours
// after the last check-in (the newest free order's pay time, or a check-in of this run) the
// button has its checked-in look. A press while checked in still asks the backend, which
// answers whether today's check-in is done.
class CheckInViewState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen's state makes its check-in button")

    Q_PROPERTY(bool checkedIn READ checkedIn NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    struct Ports
    {
        PointsAccount &account;
        CheckInOrders &orders;
        PointsLedger &ledger;
        PointsConfig &config;
        PointsNotices &notices;
        PointsSurroundings &surroundings;
        const Translator &texts;
        Clock &clock;
    };

    explicit CheckInViewState(Ports ports, QObject *parent = nullptr);
    ~CheckInViewState() override;

    bool checkedIn() const { return m_checkedIn; }
    bool busy() const { return m_busy; }
    std::optional<QDateTime> lastCheckIn() const { return m_lastCheckIn; }

    // A press of the button: the check-in, then, when it happened, the advert of the event.
    Q_INVOKABLE void press();
    QCoro::Task<> startCheckIn();
    // The user or the orders changed: the look follows the last check-in.
    void onCheckInUserChanged();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;
    void onDispose() override;

private:
    // Completes when its popup closes.
    QCoro::Task<> onCheckInSucceeded();
    void onCheckInFailed(const QString &message);
    void startCheckInCooldown();
    void cancelCooldown();
    QCoro::Task<> cooldown(std::chrono::milliseconds wait, int generation);
    // The configured text of key when non-empty, else its translation.
    QString configuredText(const char *key) const;
    void setBusy(bool value);

    Ports m_p;
    std::optional<QDateTime> m_lastCheckIn;
    bool m_checkedIn = false;
    bool m_busy = false;
    // Bumped to end a running cooldown.
    int m_cooldownGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
