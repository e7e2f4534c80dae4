#pragma once

#include "ui/page_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace vx {

class AccountNavigation;
class UserModel;

// The account page's two-button strip: the plan's end or the data left (the user flips between
// them; an exhausted side is shown by itself), and the points. In the plan's last hour it counts
// down by itself and marks the plan expired without waiting for a refresh.
class AccountStatusCardState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account page")

    Q_PROPERTY(bool showData READ showData NOTIFY changed)
    Q_PROPERTY(bool expired READ expired NOTIFY changed)
    Q_PROPERTY(bool dataExhausted READ dataExhausted NOTIFY changed)
    Q_PROPERTY(QString dataText READ dataText NOTIFY changed)
    // "yyyy/MM/dd" and "HH:mm" of the plan's end; empty without one.
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY changed)
    Q_PROPERTY(QString expiryTime READ expiryTime NOTIFY changed)
    Q_PROPERTY(qint64 points READ points NOTIFY changed)
    Q_PROPERTY(bool countingDown READ countingDown NOTIFY changed)
    // Whether the points page exists in this client: the button is disabled otherwise.
    Q_PROPERTY(bool pointsOpen READ pointsOpen CONSTANT)

public:
    static constexpr std::chrono::seconds kTick{60};

    AccountStatusCardState(UserModel &user, AccountNavigation &navigation, QObject *parent = nullptr);

    bool showData() const { return m_showData; }
    bool expired() const { return m_expired; }
    bool dataExhausted() const { return m_dataExhausted; }
    QString dataText() const { return m_dataText; }
    QString expiryDate() const;
    QString expiryTime() const;
    qint64 points() const { return m_points; }
    bool countingDown() const { return m_countdown != nullptr; }
    bool pointsOpen() const;
    std::chrono::milliseconds remaining() const { return m_remaining; }

    Q_INVOKABLE void flip();
    Q_INVOKABLE void openPoints();
    // One step of the last hour's countdown (the timer's, or a test's).
    void tick();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    void userChanged();
    void stopCountdown();

    UserModel &m_user;
    AccountNavigation &m_navigation;
    std::chrono::milliseconds m_remaining{0};
    QString m_dataText;
    QTimer *m_countdown = nullptr;
    bool m_expired = false;
    bool m_dataExhausted = false;
    bool m_showData = false;
    qint64 m_points = 0;
};

} // namespace vx
