/*
 * Loads the store's plans, matches them with in-app products and runs payments, coupon checks and
 * credit redemption as coroutines that end in a StoreResult. loadPlans asks the freshness cache
 * first, fetches, splits the entries into vip, regular and points lists, queries the purchase
 * service for the listed product ids, hands the products out, and only then emits changed().
 * Endpoint calls run through callEndpoint, which turns an exception into a value, and a failure
 * passes through storeFailure, where the session may end. State can change during an await, so
 * loadPlans compares m_resets with the count it started from and gives up after a reset.
 */
#include "store/store_model.h"

#include "core/latin1.h"
#include "api/money.h"
#include "api/api_client.h"
#include "api/api_environment.h"
#include "api/api_exception.h"
#include "api/freshness_cache.h"
#include "api/host_state.h"
#include "core/async.h"
#include "core/logging.h"
#include "core/translation.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <QSet>

#include <algorithm>

namespace vx {

namespace {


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

// The inserts run after the record's own fields, so a record field named "type", "displayName" or
// "productIds" is replaced by the value set here. "iapPrice" is left out until a product is
// matched, and its period keys while they are unset, so a view has to test for the key.
QVariantMap planMap(const Plan &plan, const QString &lang)
{
    QVariantMap map = planToJson(plan).toJsonObject().toVariantMap();
    map.insert(latin1("type"), plan.type.value_or(QString()));
    map.insert(latin1("displayName"), plan.name(lang));
    map.insert(latin1("productIds"), plan.productIds);
    if (plan.iapPrice) {
        const IapPrice &price = *plan.iapPrice;
        QVariantMap iap{{latin1("id"), price.id},
                        {latin1("title"), price.title},
                        {latin1("priceText"), price.priceText},
                        {latin1("priceMap"), price.priceMap},
                        {latin1("isSubscription"), price.isSubscription}};
        if (price.periodCount)
            iap.insert(latin1("periodCount"), *price.periodCount);
        if (price.periodUnit)
            iap.insert(latin1("periodUnit"), *price.periodUnit);
        map.insert(latin1("iapPrice"), iap);
    }
    return map;
}

QVariantList planMaps(const QList<Plan> &plans, const QString &lang)
{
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
        // The function is taken out before it runs, so an early done() followed by the destructor
        // releases once. Otherwise the running-load count in loadPlans would drop by two for one
        // load.
        if (m_release)
            std::exchange(m_release, nullptr)();
    }

private:
    std::function<void()> m_release;
};

} // namespace

// An unknown kind such as "vip" becomes "buy" and so shares the cache entry and in-flight key of a
// "buy" load. An empty kind stays empty and covers both groups of plans.
QString normalizePlanKind(const QString &kind)
{
    if (kind.isEmpty() || kind == QLatin1String(kPlanKindBuy) || kind == QLatin1String(kPlanKindPoint))
        return kind.isEmpty() ? QString() : kind;
    return latin1(kPlanKindBuy);
}

// Plans equal in all three fields give false both ways, as the sort requires. Pids compare as
// numbers: "10" comes before "9", where a text comparison would see "9" as the higher one.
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

// Entries keep the order of their first appearance, which QJsonObject with its sorted keys would
// not. With rmb 3000, usd 499, rmb 2800 the text is {"rmb": 2800, "usd": 499}.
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

void attachIapProduct(Plan &plan, const IapProductDetails &product, const QString &lang)
{
    IapPrice price;
    price.id = product.id;
    price.title = product.title.isEmpty() ? plan.name(lang) : product.title;
    price.priceText = product.price;
    if (product.currencySymbol.size() > 3) {
        // A long symbol ("CHF", "US$" and longer) would crowd the price: its letters go on a line of their own.
        static const QRegularExpression letters(QStringLiteral("^[A-Za-z]+"));
        const QRegularExpressionMatch match = letters.match(price.priceText);
        if (match.hasMatch())
            price.priceText.insert(match.capturedLength(), QLatin1Char('\n'));
    }
    // For an rmb of 3000, currency "USD" and raw price "4.99" this gives {"rmb": 3000, "usd":
    // 499}. The plan's rmb has to be set before the product is attached.
    price.priceMap = priceMapText({{latin1("rmb"), plan.rmb},
                                   {product.currencyCode.toLower(), priceTextToCents(product.rawPrice)}});
    price.isSubscription = product.inSubscriptionGroup;
    if (product.inSubscriptionGroup) {
        price.periodCount = product.subscriptionPeriodCount;
        price.periodUnit = product.subscriptionPeriodUnit;
    }
    plan.iapPrice = price;
}

// If a vip plan lists a and b and a regular plan lists a and c, the vip plan takes a, the regular
// plan finds a gone and takes c. A plan whose ids are all taken or unknown is left as it was.
void handOutProducts(QList<Plan> &vipPlans, QList<Plan> &regularPlans, QMap<QString, StoreProduct> &products,
                     const QString &lang)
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
                attachIapProduct(plan, product.productDetail, lang);
                // Copied after the price is attached, so the plan stored with the product carries
                // its iapPrice too.
                product.plan = plan;
                free.remove(id);
                break;
            }
        }
    }
}

StoreModel::StoreModel(ApiClient &api, InAppPurchaseStore &purchases, Session &session, PagePresence &pages,
                       AccountRecord &account, const Translator &texts, PlanParser planParser, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_purchases(purchases)
    , m_session(session)
    , m_pages(pages)
    , m_account(account)
    , m_texts(texts)
    , m_planParser(std::move(planParser))
{
}

// Carries a thrown failure out as a value, so callers can release their flags and go on in plain
// code. The call is taken by value: its captured token and parameters then live in this
// coroutine's frame until the answer is in.
QCoro::Task<StoreModel::CallOutcome> StoreModel::callEndpoint(EndpointCall call)
{
    CallOutcome outcome;
    try {
        outcome.answer = co_await call(m_api);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

QVariantList StoreModel::regularPlanMaps() const { return planMaps(m_regularPlans, m_api.language()); }
QVariantList StoreModel::vipPlanMaps() const { return planMaps(m_vipPlans, m_api.language()); }
QVariantList StoreModel::pointPlanMaps() const { return planMaps(m_pointPlans, m_api.language()); }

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

QCoro::Task<std::optional<bool>> StoreModel::askIapAvailable()
{
    try {
        const bool available = co_await m_purchases.isAvailable();
        co_return std::optional<bool>(available);
    } catch (...) {
        // Not kept: the next load asks again.
        logDebug(QStringLiteral("in-app purchase availability failed: ") + describeCurrentException());
        co_return std::nullopt;
    }
}

// A query that throws is reported like one that returns an error, and neither stops the load.
// Products that came along with an error are still stored. Each entry starts without a plan;
// handOutProducts fills that in.
QCoro::Task<> StoreModel::matchProducts(QStringList productIds)
{
    IapProductQuery query;
    try {
        query = co_await m_purchases.queryProductDetails(productIds);
    } catch (...) {
        query.error = describeCurrentException();
    }
    if (query.error)
        Q_EMIT productsQueryFailed(*query.error);
    for (const IapProductDetails &details : std::as_const(query.products))
        m_products[details.id] = StoreProduct{details, std::nullopt};
}

QCoro::Task<StoreResult> StoreModel::loadPlans(QString kind, QString token, LoadPlansOptions options)
{
    const QString lang = m_api.language();
    kind = normalizePlanKind(kind);
    const QString path = latin1(kPlansCachePath);
    const QString inFlightKey = path + kind;

    RefetchOptions refetch;
    refetch.checkServerStamp = false;
    refetch.lang = lang;
    refetch.maxAge = options.maxAge;
    refetch.suffix = kind;
    if (!m_api.hosts().freshness().needsRefetch(path, m_api.now(), refetch))
        co_return skippedResult();

    // No co_await lies between the freshness check and this mark, so on one thread a second load
    // of the same kind cannot start in between.
    m_api.hosts().freshness().beginInFlight(inFlightKey);
    ++m_runningLoads;
    setLoading(true);
    // Runs on each way out, early returns included. With two loads of different kinds the count
    // goes 2, 1, 0, and isLoading falls only at 0, so the first to finish does not hide the
    // second.
    FlagHold loading([this, inFlightKey] {
        m_api.hosts().freshness().endInFlight(inFlightKey);
        if (--m_runningLoads == 0)
            setLoading(false);
    });
    const quint64 resets = m_resets;

    const EndpointCall call = [kind, token](ApiClient &client) { return client.fetchPlans(kind, token); };
    const CallOutcome fetched = co_await callEndpoint(call);
    const QJsonObject &answer = fetched.answer;
    if (fetched.failure) {
        loading.done();
        co_return handleStoreError(fetched.failure);
    }
    // Signed out meanwhile: the answer belongs to the previous user.
    if (resets != m_resets)
        co_return skippedResult();

    MarkFetchedOptions mark;
    mark.lang = lang;
    mark.suffix = kind;
    m_api.hosts().freshness().markFetched(m_api.hosts(), path, m_api.now(), mark);
    m_plansAnswer = answer;

    const bool buyKinds = kind.isEmpty() || kind == QLatin1String(kPlanKindBuy);
    const bool pointKinds = kind.isEmpty() || kind == QLatin1String(kPlanKindPoint);
    // A "point" load does not empty the vip and regular lists or the products, and a "buy" load
    // does not empty the points list; an empty kind empties them all.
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

    // Asked here even when no plan lists a product. A failed ask leaves the value unset, and the
    // block below may then try again within the same load.
    if (options.queryProducts && !m_iapAvailable)
        m_iapAvailable = co_await askIapAvailable();
    if (!productIds.isEmpty() && !token.isEmpty()) {
        if (!m_iapAvailable)
            m_iapAvailable = co_await askIapAvailable();
        if (m_iapAvailable.value_or(false))
            co_await matchProducts(productIds);
        if (!m_products.isEmpty())
            handOutProducts(m_vipPlans, m_regularPlans, m_products, m_api.language());
    }
    if (resets != m_resets)
        co_return skippedResult();

    // A stable sort keeps plans that compare equal in their present order, and leaves an already
    // sorted list as it is.
    std::stable_sort(m_pointPlans.begin(), m_pointPlans.end(), &comparePlans);
    std::stable_sort(m_vipPlans.begin(), m_vipPlans.end(), &comparePlans);
    std::stable_sort(m_regularPlans.begin(), m_regularPlans.end(), &comparePlans);

    // Done before changed(), so a view reacting to the new plans does not still see this load
    // running. The nested load below needs it too, or it would meet this load's own in-flight
    // mark.
    loading.done();

    if (m_api.language() == lang) {
        Q_EMIT changed();
        co_return okResult(answer);
    }
    // The language changed while loading: load again in the new one; that run notifies.
    LoadPlansOptions again = options;
    again.maxAge.reset();
    const StoreResult result = co_await loadPlans(kind, token, again);
    co_return result;
}

QCoro::Task<StoreResult> StoreModel::pay(QString method, QJsonObject params)
{
    if (m_isPaying)
        co_return skippedResult();
    setPaying(true);
    FlagHold paying([this] { setPaying(false); });
    if (!m_pages.pageOnScreen())
        co_return skippedResult();

    // Bound to a name before awaiting: GCC 12 mishandles temporaries inside co_await.
    const EndpointCall call = [token = m_session.token(), method, params](ApiClient &client) {
        if (method == QLatin1String(kPayMethodAppStore) || method == QLatin1String(kPayMethodGooglePlay))
            return client.payInApp(token, method, params);
        if (method == QLatin1String(kPayMethodUsdt))
            return client.createPaymentV3(token, method, params);
        return client.createPayment(token, method, params);
    };
    const CallOutcome outcome = co_await callEndpoint(call);
    // The flag falls before the result is handed over, so a caller may start the next payment as
    // soon as it sees the result.
    paying.done();
    if (outcome.failure)
        co_return handleStoreError(outcome.failure);
    co_return okResult(outcome.answer);
}

// Shares pay's one-at-a-time rule: while a payment runs, the receipt is not sent and the result is
// skipped, which a caller must not take for verified.
QCoro::Task<StoreResult> StoreModel::verifyReceipt(QString method, QJsonObject receipt)
{
    const StoreResult result = co_await pay(method, receipt);
    co_return result;
}

std::optional<StoreProduct> StoreModel::storeProduct(const QString &productId) const
{
    const auto found = m_products.constFind(productId);
    return found == m_products.cend() ? std::nullopt : std::optional<StoreProduct>(*found);
}

QCoro::Task<StoreResult> StoreModel::validateCoupons(QJsonObject params)
{
    if (!m_pages.pageOnScreen())
        co_return skippedResult();
    const EndpointCall call = [token = m_session.token(), params](ApiClient &client) {
        return client.requestCouponValidation(token, params);
    };
    const CallOutcome outcome = co_await callEndpoint(call);
    if (outcome.failure)
        co_return handleStoreError(outcome.failure);
    co_return okResult(outcome.answer);
}

QCoro::Task<StoreResult> StoreModel::redeemStoreCredit(QString code)
{
    if (!m_pages.pageOnScreen())
        co_return skippedResult();
    const EndpointCall call = [token = m_session.token(), code](ApiClient &client) {
        return client.requestStoreCreditRedeem(token, code);
    };
    const CallOutcome redeemed = co_await callEndpoint(call);
    if (redeemed.failure)
        co_return handleStoreError(redeemed.failure);

    // The redemption is done once the user shows the credit.
    const UserResult refreshed = co_await m_account.refreshUser();
    co_return refreshedResult(redeemed.answer, refreshed);
}

StoreResult storeFailure(std::exception_ptr error, Session &session, const Translator &texts)
{
    StoreResult result;
    result.message = userErrorMessage(error);
    result.error = error;
    if (result.message.isEmpty()) {
        result.message = texts.translate(QStringLiteral("unexpected_error"));
        result.error = std::make_exception_ptr(MessageError(result.message));
    }
    logDebug(QStringLiteral("Store error: ") + result.message);
    // The original error is passed, not the replacement made above: the session has to judge the
    // real failure.
    result.signedOut = session.endsSession(error);
    return result;
}

// Three ends are possible: ok, a refresh error with its message, or signedOut with neither. A
// refresh that fails without an error counts as signed out. The answer stays in data each time,
// since the call itself succeeded.
StoreResult refreshedResult(const QJsonObject &answer, const UserResult &refreshed)
{
    StoreResult result;
    result.data = answer;
    if (refreshed.ok) {
        result.ok = true;
    } else if (refreshed.error && !refreshed.signedOut) {
        result.error = refreshed.error;
        result.message = refreshed.message;
    } else {
        // Signed out meanwhile, or by this very refresh.
        result.signedOut = true;
    }
    return result;
}

StoreResult StoreModel::handleStoreError(std::exception_ptr error)
{
    return storeFailure(error, m_session, m_texts);
}

void StoreModel::resetStoreModel()
{
    // A load that started at count 0 finds 1 at its next check and returns skipped. It still
    // releases its own in-flight mark and running count, so neither is touched here.
    ++m_resets;
    m_plansAnswer = QJsonObject();
    m_regularPlans.clear();
    m_vipPlans.clear();
    m_pointPlans.clear();
    m_products.clear();
    const QString path = latin1(kPlansCachePath);
    for (const char *kind : {kPlanKindAll, kPlanKindBuy, kPlanKindPoint}) {
        MarkFetchedOptions options;
        options.suffix = latin1(kind);
        options.allLanguages = true;
        m_api.hosts().freshness().markFetched(m_api.hosts(), path, m_api.now(), options);
    }
}

// Builds the key as loadPlans does but without normalizing, so the kind has to be given in its
// normalized form.
bool StoreModel::plansInFlight(const QString &kind) const
{
    return m_api.hosts().freshness().isInFlight(QLatin1String(kPlansCachePath) + kind);
}

} // namespace vx
