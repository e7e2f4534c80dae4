#pragma once

#include "api/plan.h"
#include "core/translation.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class ConfigValues;
class InAppShop;
class PurchaseGate;
class StoreAccount;
class StoreCatalog;
class StoreNotices;

// The store page's in-app purchase view: the regular and the vip plans in one list; a plan
// with a store product is bought through the purchase service, any other goes back to the
// store page's own checkout. The outcome of a purchase arrives through the purchase updates.
class IapStorePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the store page")

    // Empty while the plans show; else why they do not (connecting, unavailable).
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QVariantList regularCards READ regularCards NOTIFY changed)
    Q_PROPERTY(QVariantList vipCards READ vipCards NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    struct Ports
    {
        StoreCatalog &catalog;
        InAppShop &shop;
        PurchaseGate &gate;
        StoreAccount &account;
        StoreNotices &notices;
        const Translator &texts;
        const ConfigValues &config;
    };
    // chosen: the store page takes a plan (or none) from here; mounted: whether the page is there.
    IapStorePageState(Ports ports, std::function<void(std::optional<Plan>)> chosen, std::function<bool()> mounted,
                      QObject *parent = nullptr);

    QString statusText() const;
    QVariantList regularCards() const { return m_regularCards; }
    QVariantList vipCards() const { return m_vipCards; }
    bool busy() const { return m_busy; }
    // The store page's current plan, marked on its card.
    void setCurrentPlan(const std::optional<Plan> &plan);

    // The buy control of a card.
    Q_INVOKABLE void selectPlan(const QString &id);
    QCoro::Task<> onIapPlanSelected(Plan plan);
    QCoro::Task<> buyIapProduct(Plan plan);

Q_SIGNALS:
    void changed();
    void busyChanged();

private:
    void rebuild();
    void setBusy(bool value);
    // The configuration's "no_iap_show_plan" (default on): the plans show before the service answers.
    bool showPlansWithoutStore() const { return m_showPlansWithoutStore; }

    Ports m_p;
    std::function<void(std::optional<Plan>)> m_chosen;
    std::function<bool()> m_mounted;
    bool m_showPlansWithoutStore = true;
    bool m_busy = false;
    std::optional<Plan> m_current;
    QVariantList m_regularCards;
    QVariantList m_vipCards;
};

} // namespace vx
