#include "store/store_model.h"

#include "api/money.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "app/dialog_host.h"
#include "app/startup_seams.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/service_locator.h"
#include "core/translation.h"
#include "account/user_model.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QRegularExpression>

#include <QSet>

#include <algorithm>

namespace vx {

namespace {

QString lit(const char *latin1) { return QString::fromLatin1(latin1); }

QCoro::Task<> refreshUserOfModel(StoreErrorCallback onError, std::function<void()> onSuccess)
{
    RefreshUserOptions options;
    options.onError = std::move(onError);
    options.onSuccess = [onSuccess](const User &) {
        if (onSuccess)
            onSuccess();
    };
    const UserResult result = co_await UserModel::instance().refreshUser(options);
    Q_UNUSED(result);
}

StoreModelSeams defaultSeams()
{
    StoreModelSeams seams;
    seams.refreshUser = &refreshUserOfModel;
    return seams;
}

bool hasNavigatorContext()
{
    const auto hook = startupSeams().hasNavigatorContext;
    return hook && hook();
}

// The signed-in user's token, "" when there is none.
QString currentToken()
{
    const auto hook = startupSeams().currentUser;
    if (!hook)
        return {};
    const std::optional<User> user = hook();
    return user ? user->token : QString();
}

StoreResult skippedResult()
{
    StoreResult result;
    result.skipped = true;
    return result;
}

StoreResult okResult(const QJsonObject &data)
{
    StoreResult result;
    result.ok = true;
    result.data = data;
    return result;
}

// The number a pid stands for; 0 when it is none.
qint64 pidNumber(const Plan &plan)
{
    bool ok = false;
    const qint64 value = plan.pid.value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

QVariantMap planMap(const Plan &plan, const QString &lang)
{
    QVariantMap map = planToJson(plan).toJsonObject().toVariantMap();
    map.insert(lit("type"), plan.type.value_or(QString()));
    map.insert(lit("displayName"), plan.name(lang));
    map.insert(lit("productIds"), plan.productIds);
    if (plan.iapPrice) {
        const IapPrice &price = *plan.iapPrice;
        QVariantMap iap{{lit("id"), price.id},
                        {lit("title"), price.title},
                        {lit("priceText"), price.priceText},
                        {lit("priceMap"), price.priceMap},
                        {lit("isSubscription"), price.isSubscription}};
        if (price.periodCount)
            iap.insert(lit("periodCount"), *price.periodCount);
        if (price.periodUnit)
            iap.insert(lit("periodUnit"), *price.periodUnit);
        map.insert(lit("iapPrice"), iap);
    }
    return map;
}

QVariantList planMaps(const QList<Plan> &plans)
{
    const QString lang = apiCurrentLanguage();
    QVariantList list;
    for (const Plan &plan : plans)
        list.append(planMap(plan, lang));
    return list;
}

// Keeps a flag set for the life of one operation, whatever way it ends.
class FlagHold
{
public:
    explicit FlagHold(std::function<void()> release) : m_release(std::move(release)) {}
    ~FlagHold() { done(); }
    FlagHold(const FlagHold &) = delete;
    FlagHold &operator=(const FlagHold &) = delete;
    void done()
    {
        if (m_release)
            std::exchange(m_release, nullptr)();
    }

private:
    std::function<void()> m_release;
};

} // namespace

DialogRequest buildProductsErrorDialog(const QString &message)
{
    DialogRequest request = buildErrorPopup(tr(QStringLiteral("iap_store_products_error")));
    request.options.insert(lit("leadingMessage"), message);
    return request;
}

QString normalizePlanKind(const QString &kind)
{
    if (kind.isEmpty() || kind == QLatin1String(kPlanKindBuy) || kind == QLatin1String(kPlanKindPoint))
        return kind.isEmpty() ? QString() : kind;
    return lit(kPlanKindBuy);
}

bool comparePlans(const Plan &a, const Plan &b)
{
    if (a.weight != b.weight)
        return a.weight < b.weight;
    if (a.rmb != b.rmb)
        return a.rmb > b.rmb;
    return pidNumber(a) > pidNumber(b);
}

qint64 priceTextToCents(const QString &decimal)
{
    return centsFromUnitText(decimal.trimmed()).value_or(0);
}

QString priceMapText(const QList<QPair<QString, qint64>> &entries)
{
    QList<QPair<QString, qint64>> merged;
    for (const auto &entry : entries) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&entry](const auto &kept) { return kept.first == entry.first; });
        if (same != merged.end())
            same->second = entry.second;
        else
            merged.append(entry);
    }
    QStringList parts;
    for (const auto &entry : merged)
        parts.append(QLatin1Char('"') + entry.first + QStringLiteral("\": ") + QString::number(entry.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void attachIapProduct(Plan &plan, const IapProductDetails &product)
{
    IapPrice price;
    price.id = product.id;
    price.title = product.title.isEmpty() ? plan.name(apiCurrentLanguage()) : product.title;
    price.priceText = product.price;
    if (product.currencySymbol.size() > 3) {
        // A long symbol ("CHF", "US$" and longer) would crowd the price: its letters go on a line of their own.
        static const QRegularExpression letters(QStringLiteral("^[A-Za-z]+"));
        const QRegularExpressionMatch match = letters.match(price.priceText);
        if (match.hasMatch())
            price.priceText.insert(match.capturedLength(), QLatin1Char('\n'));
    }
    price.priceMap = priceMapText({{lit("rmb"), plan.rmb},
                                   {product.currencyCode.toLower(), priceTextToCents(product.rawPrice)}});
    price.isSubscription = product.inSubscriptionGroup;
    if (product.inSubscriptionGroup) {
        price.periodCount = product.subscriptionPeriodCount;
        price.periodUnit = product.subscriptionPeriodUnit;
    }
    plan.iapPrice = price;
}

void handOutProducts(QList<Plan> &vipPlans, QList<Plan> &regularPlans, QMap<QString, StoreProduct> &products)
{
    QSet<QString> free;
    for (auto it = products.cbegin(); it != products.cend(); ++it)
        free.insert(it.key());
    for (QList<Plan> *plans : {&vipPlans, &regularPlans}) {
        for (Plan &plan : *plans) {
            for (const QString &id : plan.productIds) {
                if (!free.contains(id))
                    continue;
                StoreProduct &product = products[id];
                attachIapProduct(plan, product.productDetail);
                product.plan = plan;
                free.remove(id);
                break;
            }
        }
    }
}

StoreModelSeams &storeModelSeams()
{
    static StoreModelSeams seams = defaultSeams();
    return seams;
}

void resetStoreModelSeams()
{
    storeModelSeams() = defaultSeams();
}

StoreModel::StoreModel(QObject *parent)
    : QObject(parent)
    , m_apiClient(ServiceLocator::instance().tryGet<ApiClient>())
    , m_planParser(&parsePlan)
{
}

StoreModel &StoreModel::instance()
{
    static StoreModel *model = new StoreModel(nullptr);
    return *model;
}

StoreModel *StoreModel::create(QQmlEngine *, QJSEngine *)
{
    StoreModel *model = &instance();
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

ApiClient *StoreModel::api()
{
    // A model made before the services were registered finds the client at its first call.
    if (!m_apiClient)
        m_apiClient = ServiceLocator::instance().tryGet<ApiClient>();
    return m_apiClient.get();
}

QCoro::Task<StoreModel::CallOutcome> StoreModel::callEndpoint(EndpointCall call)
{
    CallOutcome outcome;
    try {
        ApiClient *client = api();
        if (!client)
            throw MessageError();
        outcome.answer = co_await call(*client);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QVariantList StoreModel::regularPlanMaps() const { return planMaps(m_regularPlans); }
QVariantList StoreModel::vipPlanMaps() const { return planMaps(m_vipPlans); }
QVariantList StoreModel::pointPlanMaps() const { return planMaps(m_pointPlans); }

void StoreModel::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    Q_EMIT isLoadingChanged();
}

void StoreModel::setPaying(bool value)
{
    if (m_isPaying == value)
        return;
    m_isPaying = value;
    Q_EMIT isPayingChanged();
}

QCoro::Task<std::optional<bool>> StoreModel::askIapAvailable(std::shared_ptr<InAppPurchaseStore> store)
{
    try {
        const bool available = co_await store->isAvailable();
        co_return std::optional<bool>(available);
    } catch (...) {
        // Not kept: the next load asks again.
        logDebug(QStringLiteral("in-app purchase availability failed: ") + describeCurrentException());
        co_return std::nullopt;
    }
}

QCoro::Task<> StoreModel::matchProducts(QStringList productIds)
{
    const std::shared_ptr<InAppPurchaseStore> store = m_purchaseService;
    IapProductQuery query;
    try {
        query = co_await store->queryProductDetails(productIds);
    } catch (...) {
        query.error = describeCurrentException();
    }
    // Shown without waiting: the load goes on.
    if (query.error && hasNavigatorContext()) {
        if (const auto open = startupSeams().openDialog)
            open(buildProductsErrorDialog(*query.error));
    }
    for (const IapProductDetails &details : std::as_const(query.products))
        m_products[details.id] = StoreProduct{details, std::nullopt};
}

QCoro::Task<StoreResult> StoreModel::loadPlans(QString kind, QString token, LoadPlansOptions options)
{
    const QString lang = apiCurrentLanguage();
    kind = normalizePlanKind(kind);
    const QString path = lit(kPlansCachePath);
    const QString inFlightKey = path + kind;

    RefetchOptions refetch;
    refetch.checkServerStamp = false;
    refetch.lang = lang;
    refetch.maxAge = options.maxAge;
    refetch.suffix = kind;
    if (!needsRefetch(path, refetch))
        co_return skippedResult();

    beginInFlight(inFlightKey);
    ++m_runningLoads;
    setLoading(true);
    FlagHold loading([this, inFlightKey] {
        endInFlight(inFlightKey);
        if (--m_runningLoads == 0)
            setLoading(false);
    });
    const quint64 resets = m_resets;

    const EndpointCall call = [kind, token](ApiClient &client) { return client.fetchPlans(kind, token); };
    const CallOutcome fetched = co_await callEndpoint(call);
    const QJsonObject &answer = fetched.answer;
    if (fetched.failure) {
        loading.done();
        co_return handleStoreError(fetched.failure, options.onError);
    }
    // Signed out meanwhile: the answer belongs to the previous user.
    if (resets != m_resets)
        co_return skippedResult();

    MarkFetchedOptions mark;
    mark.lang = lang;
    mark.suffix = kind;
    markFetched(path, mark);
    m_plansAnswer = answer;

    const bool buyKinds = kind.isEmpty() || kind == QLatin1String(kPlanKindBuy);
    const bool pointKinds = kind.isEmpty() || kind == QLatin1String(kPlanKindPoint);
    if (buyKinds) {
        m_vipPlans.clear();
        m_regularPlans.clear();
        m_products.clear();
    }
    if (pointKinds)
        m_pointPlans.clear();

    QStringList productIds;
    for (const QJsonValue &entry : answer.value(QLatin1String("prices")).toArray()) {
        Plan plan = m_planParser(entry.toObject());
        const bool byPoints = plan.method.value_or(QString()) == QLatin1String(kPlanMethodPoint);
        // Only into the lists this load emptied, so a stray entry cannot duplicate a kept plan.
        if (byPoints ? !pointKinds : !buyKinds)
            continue;
        for (const QString &id : std::as_const(plan.productIds)) {
            if (!productIds.contains(id))
                productIds.append(id);
        }
        if (byPoints)
            m_pointPlans.append(plan);
        else if (plan.type.value_or(QString()) == QLatin1String(kPlanTypeVip))
            m_vipPlans.append(plan);
        else
            m_regularPlans.append(plan);
    }

    if (!m_purchaseService)
        m_purchaseService = inAppPurchaseStorePtr();
    if (options.queryProducts && !m_iapAvailable)
        m_iapAvailable = co_await askIapAvailable(m_purchaseService);
    if (!productIds.isEmpty() && !token.isEmpty()) {
        if (!m_iapAvailable)
            m_iapAvailable = co_await askIapAvailable(m_purchaseService);
        if (m_iapAvailable.value_or(false))
            co_await matchProducts(productIds);
        if (!m_products.isEmpty())
            handOutProducts(m_vipPlans, m_regularPlans, m_products);
    }
    if (resets != m_resets)
        co_return skippedResult();

    std::stable_sort(m_pointPlans.begin(), m_pointPlans.end(), &comparePlans);
    std::stable_sort(m_vipPlans.begin(), m_vipPlans.end(), &comparePlans);
    std::stable_sort(m_regularPlans.begin(), m_regularPlans.end(), &comparePlans);

    if (options.onSuccess)
        options.onSuccess(m_pointPlans + m_regularPlans + m_vipPlans);
    loading.done();

    if (apiCurrentLanguage() == lang) {
        Q_EMIT changed();
        co_return okResult(answer);
    }
    // The language changed while loading: load again in the new one; that run notifies.
    LoadPlansOptions again = options;
    again.maxAge.reset();
    const StoreResult result = co_await loadPlans(kind, token, again);
    co_return result;
}

QCoro::Task<StoreResult> StoreModel::pay(QString method, QJsonObject params, StoreErrorCallback onError,
                                         StoreAnswerCallback onSuccess)
{
    if (m_isPaying)
        co_return skippedResult();
    setPaying(true);
    FlagHold paying([this] { setPaying(false); });
    if (!hasNavigatorContext())
        co_return skippedResult();

    // Bound to a name before awaiting: GCC 12 mishandles temporaries inside co_await.
    const EndpointCall call = [token = currentToken(), method, params](ApiClient &client) {
        if (method == QLatin1String(kPayMethodAppStore) || method == QLatin1String(kPayMethodGooglePlay))
            return client.payInApp(token, method, params);
        if (method == QLatin1String(kPayMethodUsdt))
            return client.createPaymentV3(token, method, params);
        return client.createPayment(token, method, params);
    };
    const CallOutcome outcome = co_await callEndpoint(call);
    const QJsonObject &answer = outcome.answer;
    const std::exception_ptr &failure = outcome.failure;
    if (failure) {
        paying.done();
        co_return handleStoreError(failure, onError, false);
    }
    if (onSuccess)
        onSuccess(answer);
    paying.done();
    co_return okResult(answer);
}

QCoro::Task<StoreResult> StoreModel::validateCoupons(QJsonObject params, StoreErrorCallback onError,
                                                     StoreAnswerCallback onSuccess)
{
    if (!hasNavigatorContext())
        co_return skippedResult();
    const EndpointCall call = [token = currentToken(), params](ApiClient &client) {
        return client.requestCouponValidation(token, params);
    };
    const CallOutcome outcome = co_await callEndpoint(call);
    const QJsonObject &answer = outcome.answer;
    const std::exception_ptr &failure = outcome.failure;
    if (failure)
        co_return handleStoreError(failure, onError, false);
    if (onSuccess)
        onSuccess(answer);
    co_return okResult(answer);
}

QCoro::Task<StoreResult> StoreModel::redeemStoreCredit(QString code, StoreErrorCallback onError,
                                                       StoreAnswerCallback onSuccess)
{
    if (!hasNavigatorContext())
        co_return skippedResult();
    const EndpointCall call = [token = currentToken(), code](ApiClient &client) {
        return client.requestStoreCreditRedeem(token, code);
    };
    const CallOutcome redeemed = co_await callEndpoint(call);
    const QJsonObject &answer = redeemed.answer;
    const std::exception_ptr &failure = redeemed.failure;
    if (failure)
        co_return handleStoreError(failure, onError, true);

    // The user refresh answers the caller: its success carries the redemption answer.
    auto outcome = std::make_shared<StoreResult>();
    outcome->data = answer;
    const StoreErrorCallback refreshFailed = [outcome, onError](std::exception_ptr error) {
        outcome->error = error;
        outcome->message = userErrorMessage(error);
        if (onError)
            onError(error);
    };
    const std::function<void()> refreshed = [outcome, onSuccess, answer] {
        outcome->ok = true;
        if (onSuccess)
            onSuccess(answer);
    };
    const auto refreshUser = storeModelSeams().refreshUser;
    if (refreshUser)
        co_await refreshUser(refreshFailed, refreshed);
    else
        refreshed();
    // Neither callback: the refresh ended the session on this device.
    if (!outcome->ok && !outcome->error)
        outcome->signedOut = true;
    const StoreResult result = *outcome;
    co_return result;
}

StoreResult StoreModel::handleStoreError(std::exception_ptr error, const StoreErrorCallback &onError, bool notify)
{
    QString message = userErrorMessage(error);
    std::exception_ptr passed = error;
    if (message.isEmpty()) {
        message = vx::tr(QStringLiteral("unexpected_error"));
        passed = std::make_exception_ptr(MessageError(message));
    }
    logDebug(QStringLiteral("Store error: ") + message);
    StoreResult result;
    result.error = passed;
    result.message = message;
    if (message == QLatin1String(kReasonInvalidToken) || message == QLatin1String(kReasonInvalidUser)) {
        if (!hasNavigatorContext())
            return result;
        const auto accountValid = startupSeams().isAccountValid;
        if (accountValid && accountValid()) {
            result.signedOut = true;
            const auto signOut = startupSeams().logoutAfterDeviceLoggedOut;
            if (signOut)
                startDetached(signOut());
            return result;
        }
    }
    if (onError)
        onError(passed);
    if (notify)
        Q_EMIT changed();
    return result;
}

void StoreModel::resetStoreModel()
{
    ++m_resets;
    m_plansAnswer = QJsonObject();
    m_regularPlans.clear();
    m_vipPlans.clear();
    m_pointPlans.clear();
    m_products.clear();
    const QString path = lit(kPlansCachePath);
    for (const char *kind : {kPlanKindAll, kPlanKindBuy, kPlanKindPoint}) {
        MarkFetchedOptions options;
        options.suffix = lit(kind);
        options.allLanguages = true;
        markFetched(path, options);
    }
}

} // namespace vx
