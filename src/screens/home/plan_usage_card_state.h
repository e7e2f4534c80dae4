#pragma once

#include "core/translation.h"
#include "screens/home/home_ports.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vx {

class Clock;
class VpnController;

// Texts of the usage card.
namespace usagecard {
inline constexpr auto kDaysPlus = trKey("days_display_plus");
inline constexpr auto kDays = trKey("days_display");
inline constexpr auto kDayUnit = trKey("day_unit");
} // namespace usagecard

// The home screen's plan usage card: the time or the data left on the plan. The last day counts
// down second by second; at zero, and when the data is used up, the tunnel stops (once an API
// host has answered), and the plan-expired prompt opens once per order, even across runs.
class PlanUsageCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen's state makes its usage card")

    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    Q_PROPERTY(QString dataText READ dataText NOTIFY changed)
    Q_PROPERTY(bool timeOut READ timeOut NOTIFY changed)
    Q_PROPERTY(bool dataOut READ dataOut NOTIFY changed)
    // The card shows the data left instead of the time.
    Q_PROPERTY(bool showData READ showData NOTIFY changed)
    Q_PROPERTY(bool countingDown READ countingDown NOTIFY changed)
    Q_PROPERTY(bool dialogPending READ dialogPending NOTIFY changed)

public:
    struct Ports
    {
        HomeAccount &account;
        VpnController &vpn;
        HomeHosts &hosts;
        HomeDialogs &dialogs;
        HomeNavigation &navigation;
        ExpiryNoticeRecord &expiry;
        HomeTexts &texts;
        Clock &clock;
    };

    explicit PlanUsageCardState(Ports ports, QObject *parent = nullptr);
    ~PlanUsageCardState() override;

    QString timeText() const;
    QString dataText() const { return m_dataText; }
    bool timeOut() const { return m_timeOut; }
    bool dataOut() const { return m_dataOut; }
    bool showData() const { return m_showData; }
    bool countingDown() const { return m_countingDown; }
    bool dialogPending() const { return m_dialogPending; }
    std::chrono::milliseconds remaining() const { return m_remaining; }

    // The first refresh, then one at every change of the user.
    void start();
    // Ends the countdown; nothing opens from here on.
    void dispose();
    // Reads the plan from the user again.
    void refresh();
    // A press on the card: between time and data.
    Q_INVOKABLE void toggleShown();

Q_SIGNALS:
    void changed();

private:
    void startCountdown();
    void cancelCountdown();
    QCoro::Task<> countdown(int generation);
    // One second less; false once the time is out.
    bool tick();
    void timeRunOut();
    void stopTunnelWhenHostKnown();
    QCoro::Task<> offerPlanExpired();

    Ports m_p;
    std::chrono::milliseconds m_remaining{0};
    QString m_dataText;
    // Below a day, the countdown's text; from a day on, the days and whether more than whole ones.
    QString m_clockText = QStringLiteral("0:00:00");
    bool m_dayMode = false;
    qint64 m_days = 0;
    bool m_dayPlus = false;
    bool m_timeOut = false;
    bool m_dataOut = false;
    bool m_showData = false;
    bool m_dialogPending = false;
    bool m_countingDown = false;
    bool m_disposed = false;
    // Bumped to end a running countdown.
    int m_countdownGeneration = 0;
};

} // namespace vx
