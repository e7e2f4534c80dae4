#pragma once

#include "core/translation.h"
#include "screens/shared/points_ports.h"
#include "ui/page_state.h"

#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kConfigReferralLink = "referral_link";
inline constexpr auto kRedeemAdEvent = "redeem_point";

// The referral link: the configured link, "&" or "?", "u=" and the share code; "" when either
// is missing.
QString referralLinkOf(const QString &configured, const QString &shareCode);
// The points a plan costs as shown: its price map's integer "points" (a number or a text)
// divided by 10, rounded down; none when the entry is no integer.
std::optional<qint64> pointsPriceOf(const Plan &plan);

// The points and referral page: the referral link as QR code with the share code, the points
// balance, the plans bought with points and their redemption, and the reward rules.
class SharePageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its route's state factory")

    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // The signed-in user's uid; "" signed out.
    Q_PROPERTY(QString shareCode READ shareCode NOTIFY changed)
    Q_PROPERTY(QString referralLink READ referralLink NOTIFY changed)
    // The header over the QR code; "" unless the texts hold one.
    Q_PROPERTY(QString qrHeader READ qrHeader NOTIFY changed)
    Q_PROPERTY(qint64 balance READ balance NOTIFY changed)
    // The points plans: maps with "pid", "name" and "price" (the points as text, "" without).
    Q_PROPERTY(QVariantList plans READ plans NOTIFY changed)
    Q_PROPERTY(QString selectedPid READ selectedPid WRITE choosePlan NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    struct Ports
    {
        PointsAccount &account;
        PointsPlans &plans;
        PointsLedger &ledger;
        PointsConfig &config;
        PointsNotices &notices;
        PointsSurroundings &surroundings;
        const Translator &texts;
        std::function<QString()> language;
    };

    using Takes = PagePortsIn<Ports, PointsAccount &, PointsPlans &, PointsLedger &, PointsConfig &, PointsNotices &,
                              PointsSurroundings &, const Translator &, const std::function<QString()> &>;
    explicit SharePageState(Ports ports, QObject *parent = nullptr);
    ~SharePageState() override;

    bool signedIn() const { return m_signedIn; }
    QString shareCode() const { return m_shareCode.value_or(QString()); }
    QString referralLink() const;
    QString qrHeader() const;
    qint64 balance() const { return m_balance; }
    QVariantList plans() const;
    QString selectedPid() const { return m_selectedPid.value_or(QString()); }
    bool busy() const { return m_busy; }
    QString planType() const { return m_planType; }

    Q_INVOKABLE void choosePlan(const QString &pid);
    Q_INVOKABLE void share();
    Q_INVOKABLE void redeem();
    Q_INVOKABLE void openHistory();
    QCoro::Task<> runRedeem();
    QCoro::Task<> redeemPointsForPass(QString pid);

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    void onUserChanged();

    Ports m_p;
    bool m_reloadPlans = false;
    bool m_busy = false;
    bool m_signedIn = false;
    // "0" until the first user change.
    std::optional<QString> m_shareCode = QStringLiteral("0");
    std::chrono::milliseconds m_plansMaxAge = std::chrono::seconds(60);
    QString m_planType;
    qint64 m_balance = 0;
    std::optional<QString> m_selectedPid;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
