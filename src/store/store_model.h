#pragma once

#include "api/plan.h"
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
struct DialogRequest;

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
// Gives the plan the product's App Store price.
void attachIapProduct(Plan &plan, const IapProductDetails &product);
// The popup of a failed product query: the brand's error image, the red title and the message.
DialogRequest buildProductsErrorDialog(const QString &message);

// One App Store product of the plans: its details and the plan that took it, if any.
struct StoreProduct
{
    IapProductDetails productDetail;
    std::optional<Plan> plan;
};

// Hands the products out: the vip plans and then the regular plans, each in list order, take
// the first of their listed ids that no plan has taken yet; points plans take none.
void handOutProducts(QList<Plan> &vipPlans, QList<Plan> &regularPlans, QMap<QString, StoreProduct> &products);

// How a store operation ended. Every operation completes with one of these, so a caller that
// shows a progress popup can always close it.
struct StoreResult
{
    bool ok = false;
    // Nothing was done: fresh plans, a payment already running, no page to answer.
    bool skipped = false;
    // The failure ended the session on this device (device-logged-out popup and sign-out);
    // the error callback was not called.
    bool signedOut = false;
    QJsonObject data;          // the answer of a success
    std::exception_ptr error;  // the error as handed to the error callback
    QString message;           // its message text
};

using StoreErrorCallback = std::function<void(std::exception_ptr error)>;
using StoreAnswerCallback = std::function<void(const QJsonObject &answer)>;
using PlansCallback = std::function<void(const QList<Plan> &plans)>;

struct LoadPlansOptions
{
    // Receives the points plans, then the regular plans, then the vip plans.
    PlansCallback onSuccess;
    StoreErrorCallback onError;
    // Ask the purchase service whether it is available (once per model).
    bool queryProducts = false;
    // Fetch only when the last fetch in this language is older; none: always fetch.
    std::optional<std::chrono::milliseconds> maxAge;
};

// Hooks into the user model; tests plug in their own.
struct StoreModelSeams
{
    // The user refresh with the caller's callbacks as its own; completes when it is done.
    // Default: the process UserModel.
    std::function<QCoro::Task<>(StoreErrorCallback onError, std::function<void()> onSuccess)> refreshUser;
};
StoreModelSeams &storeModelSeams();
// Back to the defaults.
void resetStoreModelSeams();

// What the service sells: the plans of the three kinds, the App Store products matched to
// them, and the store's backend operations. Every failure goes through handleStoreError.
class StoreModel : public QObject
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
    using PlanParser = std::function<Plan(const QJsonObject &entry)>;

    // Takes ApiClient from the service locator. No default constructor: QML would build its
    // own instance instead of asking create() for the provided one.
    explicit StoreModel(QObject *parent);

    // The process instance, provided to every view.
    static StoreModel &instance();
    static StoreModel *create(QQmlEngine *, QJSEngine *);

    const QJsonObject &plansAnswer() const { return m_plansAnswer; }
    const QList<Plan> &regularPlans() const { return m_regularPlans; }
    const QList<Plan> &vipPlans() const { return m_vipPlans; }
    const QList<Plan> &pointPlans() const { return m_pointPlans; }
    const QMap<QString, StoreProduct> &products() const { return m_products; }
    std::optional<bool> iapAvailable() const { return m_iapAvailable; }
    bool isLoading() const { return m_isLoading; }
    bool isPaying() const { return m_isPaying; }

    // The plan lists as maps for the views: the plan's record fields plus "type",
    // "displayName" (in the current language) and "iapPrice" once a product is matched.
    QVariantList regularPlanMaps() const;
    QVariantList vipPlanMaps() const;
    QVariantList pointPlanMaps() const;

    // Loads the plans of a kind when the cache says they are due; does nothing (no callback,
    // no notification) while they are fresh or a load of the kind runs. Notifies at the end.
    QCoro::Task<StoreResult> loadPlans(QString kind, QString token, LoadPlansOptions options = {});
    // One payment at a time with the signed-in user's token; the success callback receives
    // the answer. A call while one runs, or without a page to answer, is skipped.
    QCoro::Task<StoreResult> pay(QString method, QJsonObject params, StoreErrorCallback onError = {},
                                 StoreAnswerCallback onSuccess = {});
    // Coupon validation with the user's token; params hold "pid", "currency", "link", "coupons".
    QCoro::Task<StoreResult> validateCoupons(QJsonObject params, StoreErrorCallback onError = {},
                                             StoreAnswerCallback onSuccess = {});
    // Redeems a store-credit code, then refreshes the user; the success callback receives the
    // redemption answer once the user is refreshed.
    QCoro::Task<StoreResult> redeemStoreCredit(QString code, StoreErrorCallback onError = {},
                                               StoreAnswerCallback onSuccess = {});

    // "invalid token" / "invalid user" of a signed-in user: the device-logged-out sign-out;
    // anything else goes to onError and, when asked, notifies.
    StoreResult handleStoreError(std::exception_ptr error, const StoreErrorCallback &onError = {},
                                 bool notify = true);
    // Back to the empty state (the purchase service's availability stays known) and the plans
    // due again in every language; does not notify.
    void resetStoreModel();

    // Tests: how a plans entry becomes a Plan (default parsePlan).
    void setPlanParser(PlanParser parser) { m_planParser = std::move(parser); }

Q_SIGNALS:
    void changed();
    void isLoadingChanged();
    void isPayingChanged();

private:
    QCoro::Task<std::optional<bool>> askIapAvailable(std::shared_ptr<InAppPurchaseStore> store);
    QCoro::Task<> matchProducts(QStringList productIds);
    ApiClient *api();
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

    std::shared_ptr<ApiClient> m_apiClient;
    std::shared_ptr<InAppPurchaseStore> m_purchaseService;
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
