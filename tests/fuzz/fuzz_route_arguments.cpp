// Route arguments from links: the input as a whole location, and as the query of a link to each
// route that takes arguments, resolved by the router as a link from outside opens it; and the
// same values as the client's own navigation would hand them over.
#include "harness.h"

#include "ui/app_router.h"
#include "ui/route_pages.h"
#include "ui/route_table.h"
#include "ui/sign_in_state.h"

#include <QUrlQuery>

using namespace vx;

namespace {

class SignedOut final : public SignInState
{
public:
    bool isAccountValid() const override { return false; }
};

// The routes that read arguments, as the client's table has them; views are never made here.
const RouteTable &routeTable()
{
    using enum RouteSignIn;
    static const QString view = QStringLiteral("qrc:/none.qml");
    static const RouteTable table(
        {
            {RouteId::Home, view, Any, nullptr, {}},
            {RouteId::Login, view, SignedOutOnly, &loginArguments, {}},
            {RouteId::Code, view, SignedOutOnly, &codeArguments, {}},
            {RouteId::Register, view, SignedOutOnly, &registerArguments, {}},
            {RouteId::Nodes, view, Any, &nodesArguments, {}},
            {RouteId::Unbind, view, Any, &unbindArguments, {}},
            {RouteId::About, view, Any, &aboutArguments, {}},
            {RouteId::Store, view, Any, &storeArguments, {}},
            {RouteId::PaymentPending, view, Any, &paymentPendingArguments, {}},
            {RouteId::PaymentStatus, view, Any, &paymentStatusArguments, {}},
            {RouteId::Redeem, view, Any, &redeemArguments, {}},
            {RouteId::Faq, view, Any, &faqArguments, {}},
            {RouteId::TopSites, view, Any, &topSitesArguments, {}},
        },
        view);
    return table;
}

// What a link may not decide: that a payment went through, where or what to pay, the sheet form.
void checkLinkArguments(const RoutePage &page, const QString &location)
{
    const QVariantMap &args = page.arguments;
    if (page.name == routeName(RouteId::PaymentStatus)
        && (args.value(QStringLiteral("status")) != QStringLiteral("not_receive") || args.contains(QStringLiteral("link"))
            || args.contains(QStringLiteral("success"))))
        fuzz::fail(QStringLiteral("a link claims a payment result: ") + location);
    if (page.name == routeName(RouteId::PaymentPending)) {
        const QVariantMap payment = args.value(QStringLiteral("payment")).toMap();
        if (payment.size() > 1 || (payment.size() == 1 && !payment.contains(QStringLiteral("oid")))
            || args.value(QStringLiteral("qrcode")).toBool() || !args.value(QStringLiteral("payUrl")).toString().isEmpty())
            fuzz::fail(QStringLiteral("a link says what or where to pay: ") + location);
    }
    if (page.name == routeName(RouteId::TopSites) && args.value(QStringLiteral("shownOnConnect")).toBool())
        fuzz::fail(QStringLiteral("a link opens the sheet form of the top sites: ") + location);
}

void checkLink(const AppRouter &router, const QString &location)
{
    const RouteResolution resolved = router.resolve(location);
    if (resolved.pages.isEmpty())
        fuzz::fail(QStringLiteral("a location shows no page: ") + location);
    for (const RoutePage &page : resolved.pages)
        checkLinkArguments(page, location);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    static const SignedOut signIn;
    static AppRouter router(routeTable(), signIn, [] { return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC); });
    if (!router.startupCompleted())
        router.completeStartup();

    checkLink(router, text);
    QVariantMap inApp;
    for (const auto &[key, value] : QUrlQuery(text).queryItems(QUrl::FullyDecoded))
        inApp.insert(key, value);
    for (const Route &route : routeTable().routes()) {
        if (!route.arguments)
            continue;
        const QString location = routeLocation(route.id) + QLatin1Char('?') + text;
        checkLink(router, location);
        // The client's own navigation with the same values: read without a fault.
        (void)router.resolve(location, inApp);
        try {
            (void)route.arguments(RouteInput{inApp, true, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)});
        } catch (...) {
            // Values that cannot be read: the router shows the error page.
        }
    }
    return 0;
}
