#pragma once

#include "account/user_model.h"
#include "api/plan.h"
#include "core/page_presence.h"
#include "core/session.h"
#include "platform/in_app_purchase.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class ApiClient;

// The freshness-cache path of the plans; the kind is its suffix ("plans", "plansbuy", "planspoint").
inline constexpr auto kPlansCachePath = "plans";
inline constexpr auto kPlanKindAll = "";
inline constexpr auto kPlanKindBuy = "buy";
inline constexpr auto kPlanKindPoint = "point";
inline constexpr auto kPlanTypeVip = "vip";
inline constexpr auto kPlanMethodPoint = "point";

// Payment methods with a route of their own.
inline constexpr auto kPayMethodAppStore = "appstore";
inline constexpr auto kPayMethodGooglePlay = "googleplay";
inline constexpr auto kPayMethodUsdt = "usdt";

// "", "buy" or "point"; any other kind reads as "buy".
QString normalizePlanKind(const QString &kind);
// Whether plan a sorts before plan b: lighter weight first, then the dearer plan, then the
// higher numeric pid (a pid that is no number counts as 0).
bool comparePlans(const Plan &a, const Plan &b);
// A decimal price text in whole cents, cut toward zero at the cent ("4.99" -> 499,
// "19.999" -> 1999); 0 when the text is no number.
qint64 priceTextToCents(const QString &decimal);
// The text form of a price map: {"rmb": 3000, "usd": 499}. A later entry with the key of an
// earlier one replaces its value.
QString priceMapText(const QList<QPair<QString, qint64>> &entries);
// Gives the plan the product's App Store price; lang names the plan when the product has no title.
void attachIapProduct(Plan &plan, const IapProductDetails &product, const QString &lang);

// One App Store product of the plans: its details and the plan that took it, if any.
struct StoreProduct
{
    IapProductDetails productDetail;
    std::optional<Plan> plan;
};

// Hands the products out: the vip plans and then the regular plans, each in list order, take
// the first of their listed ids that no plan has taken yet; points plans take none.
void handOutProducts(QList<Plan> &vipPlans, QList<Plan> &regularPlans, QMap<QString, StoreProduct> &products,
                     const QString &lang);

// How a store operation ended. Every operation completes with one of these, so a caller that
// shows a progress popup can always close it.
struct StoreResult
{
    bool ok = false;
    // Nothing was done: fresh plans, a payment already running, no page to answer.
    bool skipped = false;
    // The failure ended the session on this device (device-logged-out popup and sign-out).
    bool signedOut = false;
    QJsonObject data;          // the answer of a success
    std::exception_ptr error;  // the failure, with a message a page can show
    QString message;           // its message text
};

// The backend's check of a store receipt, and the plans the store's products belong to.
class ReceiptVerifier
{
public:
    virtual ~ReceiptVerifier() = default;
    virtual QCoro::Task<StoreResult> verifyReceipt(QString method, QJsonObject receipt) = 0;
    virtual std::optional<StoreProduct> storeProduct(const QString &productId) const = 0;
};

// A failed store call as a result: its message (the "unexpected_error" text when it has none),
// and whether the session's rule ended the session over it.
StoreResult storeFailure(std::exception_ptr error, Session &session, const Translator &texts);
// A call that is done once the user is refreshed: the call's answer, with the refresh's outcome.
StoreResult refreshedResult(const QJsonObject &answer, const UserResult &refreshed);

struct LoadPlansOptions
{
    // Ask the purchase service whether it is available (once per model).
    bool queryProducts = false;
    // Fetch only when the last fetch in this language is older; none: always fetch.
    std::optional<std::chrono::milliseconds> maxAge;
};

// What the service sells: the plans of the three kinds, the App Store products matched to
// them, and the store's backend operations. Every failure goes through handleStoreError.
class StoreModel : public QObject, public ReceiptVerifier
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList regularPlans READ regularPlanMaps NOTIFY changed)
    Q_PROPERTY(QVariantList vipPlans READ vipPlanMaps NOTIFY changed)
    Q_PROPERTY(QVariantList pointPlans READ pointPlanMaps NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isPaying READ isPaying NOTIFY isPayingChanged)

public:
    // How a plans entry becomes a Plan (tests pass their own).
    using PlanParser = std::function<Plan(const QJsonObject &entry)>;

    StoreModel(ApiClient &api, InAppPurchaseStore &purchases, Session &session, PagePresence &pages,
               AccountRecord &account, const Translator &texts, PlanParser planParser = &parsePlan,
               QObject *parent = nullptr);

    // Defined by the composition root: QML gets the root's instance.
    static StoreModel *create(QQmlEngine *, QJSEngine *);

    const QJsonObject &plansAnswer() const { return m_plansAnswer; }
    const QList<Plan> &regularPlans() const { return m_regularPlans; }
    const QList<Plan> &vipPlans() const { return m_vipPlans; }
    const QList<Plan> &pointPlans() const { return m_pointPlans; }
    const QMap<QString, StoreProduct> &products() const { return m_products; }
    std::optional<bool> iapAvailable() const { return m_iapAvailable; }
    bool isLoading() const { return m_isLoading; }
    bool isPaying() const { return m_isPaying; }
    // Whether a fetch of the plans of the kind runs.
    bool plansInFlight(const QString &kind) const;

    // The plan lists as maps for the views: the plan's record fields plus "type",
    // "displayName" (in the current language) and "iapPrice" once a product is matched.
    QVariantList regularPlanMaps() const;
    QVariantList vipPlanMaps() const;
    QVariantList pointPlanMaps() const;

    // Loads the plans of a kind when the cache says they are due; skipped while they are
    // fresh or a load of the kind runs. Notifies when new plans are in.
    QCoro::Task<StoreResult> loadPlans(QString kind, QString token, LoadPlansOptions options = {});
    // One payment at a time with the signed-in user's token; the result carries the answer.
    // A call while one runs, or without a page to answer, is skipped.
    QCoro::Task<StoreResult> pay(QString method, QJsonObject params);
    // A store receipt through pay with the in-app method word.
    QCoro::Task<StoreResult> verifyReceipt(QString method, QJsonObject receipt) override;
    std::optional<StoreProduct> storeProduct(const QString &productId) const override;
    // Coupon validation with the user's token; params hold "pid", "currency", "link", "coupons".
    QCoro::Task<StoreResult> validateCoupons(QJsonObject params);
    // Redeems a store-credit code, then refreshes the user; the result carries the redemption
    // answer once the user is refreshed.
    QCoro::Task<StoreResult> redeemStoreCredit(QString code);

    // A failed store operation: the session's rule may end the session; any other failure
    // is returned for the caller to report.
    StoreResult handleStoreError(std::exception_ptr error);
    // Back to the empty state (the purchase service's availability stays known) and the plans
    // due again in every language; does not notify.
    void resetStoreModel();

Q_SIGNALS:
    void changed();
    void isLoadingChanged();
    void isPayingChanged();
    // The purchase service could not list the products; the load went on without them.
    void productsQueryFailed(const QString &message);

private:
    QCoro::Task<std::optional<bool>> askIapAvailable();
    QCoro::Task<> matchProducts(QStringList productIds);
    // One endpoint call: its answer, or the failure it raised (no client is a failure too).
    struct CallOutcome
    {
        QJsonObject answer;
        std::exception_ptr failure;
    };
    using EndpointCall = std::function<QCoro::Task<QJsonObject>(ApiClient &)>;
    QCoro::Task<CallOutcome> callEndpoint(EndpointCall call);
    void setLoading(bool value);
    void setPaying(bool value);

    ApiClient &m_api;
    InAppPurchaseStore &m_purchases;
    Session &m_session;
    PagePresence &m_pages;
    AccountRecord &m_account;
    const Translator &m_texts;
    QJsonObject m_plansAnswer;
    QList<Plan> m_regularPlans;
    QList<Plan> m_vipPlans;
    QList<Plan> m_pointPlans;
    QMap<QString, StoreProduct> m_products;
    std::optional<bool> m_iapAvailable;
    bool m_isLoading = false;
    int m_runningLoads = 0;  // loads of different kinds may overlap
    bool m_isPaying = false;
    PlanParser m_planParser;
    // Counts resets, so a load that was running across one does not refill the lists.
    quint64 m_resets = 0;
};

} // namespace vx
