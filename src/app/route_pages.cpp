/*
 * Turns a route name and its loosely typed arguments into a RoutePage whose values have the types
 * the pages expect. buildRoutePage picks the argument source and runs the branch for the route.
 * The branches read through textOf, flagOf and integerIn, which answer none for a missing or null
 * value, and put then leaves the key out. Payments go through buildPayment, phone numbers through
 * phoneOf and parsePhoneArgument. The time is a parameter and is not read from the clock here.
 */
#include "app/route_pages.h"

#include "app/dial_codes.h"
#include "core/app_statics.h"
#include "core/remote_config.h"

#include <QDateTime>
#include <QMetaProperty>
#include <stdexcept>

namespace vx {

namespace {

// Covers both a key that args.value did not find, which comes back as an invalid variant, and a
// stored null. An empty string is neither, so it counts as given.
bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

std::optional<QString> textOf(const QVariantMap &args, const QString &key)
{
    const auto it = args.constFind(key);
    if (it == args.constEnd() || isAbsent(*it))
        return std::nullopt;
    return valueToString(*it);
}

// Keeps three outcomes apart: none for a missing or null flag, otherwise true or false from
// isTruthy, so that a caller can tell an explicit false from silence.
std::optional<bool> flagOf(const QVariantMap &args, const QString &key)
{
    const auto it = args.constFind(key);
    if (it == args.constEnd() || isAbsent(*it))
        return std::nullopt;
    return isTruthy(*it);
}

// Accepts a whole number with spaces around it, so " 15 " gives 15, while "15.5", "abc" and an
// empty text fail the conversion and give none instead of 0.
std::optional<qint64> integerIn(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

void put(QVariantMap &out, const QString &key, const std::optional<QString> &v)
{
    if (v)
        out.insert(key, *v);
}

void put(QVariantMap &out, const QString &key, const std::optional<bool> &v)
{
    if (v)
        out.insert(key, *v);
}

QString prevOf(const QVariantMap &args, bool extraIsMap, const QString &fallback)
{
    if (extraIsMap)
        if (auto prev = textOf(args, QStringLiteral("prev")))
            return *prev;
    return fallback;
}

// A ready PhoneNumberValue passes through untouched; anything else under "phone" is parsed
// together with isoCode and dialCode. An invalid variant means no phone, so callers test isValid
// before inserting it.
QVariant phoneOf(const QVariantMap &args)
{
    const QVariant phone = args.value(QStringLiteral("phone"));
    if (phone.metaType() == QMetaType::fromType<PhoneNumberValue>())
        return phone;
    if (auto parsed = parsePhoneArgument(args))
        return QVariant::fromValue(*parsed);
    return {};
}

// Recognises the record by its registered type name, so renaming that type would make both orders
// drop out of the payment page without an error.
bool isOrderRecord(const QVariant &v)
{
    return v.isValid() && QByteArray(v.metaType().name()) == "vx::Order";
}

// Reads one property of a record type that reaches us only as a gadget.
QVariant gadgetProperty(const QVariant &v, const char *name)
{
    const QMetaObject *mo = v.metaType().metaObject();
    if (!mo)
        return {};
    const int index = mo->indexOfProperty(name);
    return index < 0 ? QVariant() : mo->property(index).readOnGadget(v.constData());
}

void buildPayment(const QVariantMap &args, QVariantMap &out, const QDateTime &now)
{
    QVariantMap p;
    for (const char *key : {"oid", "method", "amount", "expire"})
        put(p, QString::fromLatin1(key), textOf(args, QString::fromLatin1(key)));
    auto payurl = textOf(args, QStringLiteral("payurl"));
    if (!payurl)
        payurl = textOf(args, QStringLiteral("url"));
    put(p, QStringLiteral("payurl"), payurl);
    put(p, QStringLiteral("mode"), textOf(args, QStringLiteral("mode")));

    QVariantMap payment;
    // A given map keeps its own set of keys: arguments overwrite the ones it has and add none.
    // With payment {oid: "A"} and arguments oid "B" and amount "10", the result is {oid: "B"}, and
    // the amount below falls to 0. Without a map, p is used whole.
    const QVariant given = args.value(QStringLiteral("payment"));
    if (given.metaType() == QMetaType::fromType<QVariantMap>()) {
        payment = given.toMap();
        for (auto it = payment.begin(); it != payment.end(); ++it)
            if (p.contains(it.key()))
                it.value() = p.value(it.key());
    } else {
        payment = p;
    }

    // Either a truthy "qrcode" or a mode of "qrcode" in any letter case asks for the code. The
    // mode is read from the arguments, not from the payment map.
    const bool qrcode = isTruthy(args.value(QStringLiteral("qrcode")))
        || p.value(QStringLiteral("mode")).toString().toLower() == QLatin1String("qrcode");
    put(out, QStringLiteral("fromOid"), textOf(args, QStringLiteral("fromOid")));
    const QVariant currentOrder = args.value(QStringLiteral("currentOrder"));
    const QVariant upgradeOrder = args.value(QStringLiteral("upgradeOrder"));
    if (isOrderRecord(currentOrder))
        out.insert(QStringLiteral("currentOrder"), currentOrder);
    if (isOrderRecord(upgradeOrder))
        out.insert(QStringLiteral("upgradeOrder"), upgradeOrder);

    std::optional<QString> oid = textOf(payment, QStringLiteral("oid"));
    // The upgrade order supplies the order id only when the payment has none.
    if (!oid && isOrderRecord(upgradeOrder)) {
        const QVariant fromOrder = gadgetProperty(upgradeOrder, "oid");
        if (!isAbsent(fromOrder))
            oid = valueToString(fromOrder);
    }
    const QString payUrl = textOf(payment, QStringLiteral("payurl")).value_or(QString());
    // The expiry counts minutes. An expire of "15" puts the deadline 15 * 60 * 1000 = 900000 ms
    // after now; a missing or unreadable one counts as 5 minutes, 300000 ms, and then no "expire"
    // key is written.
    const auto expire = integerIn(textOf(payment, QStringLiteral("expire")));

    out.insert(QStringLiteral("payment"), payment);
    out.insert(QStringLiteral("qrcode"), qrcode);
    put(out, QStringLiteral("oid"), oid);
    out.insert(QStringLiteral("payUrl"), payUrl);
    // The code needs a link to show, so asking for one without a link leaves showQr false while
    // qrcode stays true.
    out.insert(QStringLiteral("showQr"), qrcode && !payUrl.isEmpty());
    out.insert(QStringLiteral("method"), textOf(payment, QStringLiteral("method")).value_or(QString()).toLower());
    out.insert(QStringLiteral("amount"), integerIn(textOf(payment, QStringLiteral("amount"))).value_or(0));
    if (expire)
        out.insert(QStringLiteral("expire"), *expire);
    out.insert(QStringLiteral("deadline"), now.toMSecsSinceEpoch() + expire.value_or(5) * 60 * 1000);
}

} // namespace

// buildRoutePage consults this list last, so a page without arguments needs only an entry here,
// while a name found neither here nor in a branch gives the error page. The list is built once and
// shared by reference.
const QStringList &childRouteNames()
{
    static const QStringList names{
        QStringLiteral("login"),        QStringLiteral("code"),          QStringLiteral("register"),
        QStringLiteral("nodes"),        QStringLiteral("menu"),          QStringLiteral("account"),
        QStringLiteral("accountManage"), QStringLiteral("planUpgrade"),  QStringLiteral("store"),
        QStringLiteral("paymentPending"), QStringLiteral("paymentStatus"), QStringLiteral("redeem"),
        QStringLiteral("share"),        QStringLiteral("shareHistory"),  QStringLiteral("refer"),
        QStringLiteral("contact"),      QStringLiteral("faq"),           QStringLiteral("topSites"),
        QStringLiteral("setting"),      QStringLiteral("languages"),     QStringLiteral("country"),
        QStringLiteral("unbind"),       QStringLiteral("about"),
    };
    return names;
}

// Puts the dial code in front of the number, then searches for the dial code and country that fit.
// Phone "5551234" with dialCode "1" becomes "+15551234", with "+1" as the first code to try. A
// number with neither a dial code nor a leading plus is kept as it stands, and no country is
// looked up.
std::optional<PhoneNumberValue> parsePhoneArgument(const QVariantMap &args)
{
    if (isAbsent(args.value(QStringLiteral("phone"))))
        return std::nullopt;
    std::optional<QString> isoCode = textOf(args, QStringLiteral("isoCode"));
    std::optional<QString> dialCode = textOf(args, QStringLiteral("dialCode"));
    QString phone = textOf(args, QStringLiteral("phone")).value_or(QString());

    if (dialCode && !dialCode->startsWith(QLatin1Char('+')))
        dialCode = QStringLiteral("+") + *dialCode;
    if (dialCode && !phone.startsWith(QLatin1Char('+')))
        phone = *dialCode + phone;
    if (phone.startsWith(QLatin1Char('+'))) {
        // Without a dial code that the number starts with, the first guess is the plus and up to
        // four characters after it.
        if (!dialCode || !phone.startsWith(*dialCode))
            dialCode = phone.left(std::min<qsizetype>(5, phone.size()));
        // Drops one character at a time until a code matches, so the longest match wins: "+44791"
        // is tried as "+4479", "+447", then "+44". A given isoCode must equal the match, or the
        // search goes on; without one, the first match supplies it. If nothing fits, the dial code
        // ends up absent while the phone text is kept.
        while (!dialCode->isEmpty()) {
            const std::optional<QString> match = isoCodeForDialCode(*dialCode);
            if (match && !isoCode)
                isoCode = match;
            if (match && match == isoCode)
                break;
            dialCode->chop(1);
        }
        if (dialCode->isEmpty())
            dialCode.reset();
    }
    return PhoneNumberValue{phone, dialCode.value_or(QString()), isoCode.value_or(QString())};
}

RoutePage buildRoutePage(const QString &name, const QVariant &extra, const QVariantMap &query, const QDateTime &now)
{
    const bool extraIsMap = extra.metaType() == QMetaType::fromType<QVariantMap>();
    const QVariantMap args = extraIsMap ? extra.toMap() : query;
    QVariantMap out;
    try {
        // Both take no arguments, but they are not in childRouteNames and so need a branch of
        // their own to avoid the error page.
        if (name == QLatin1String(route::kInit) || name == QLatin1String(route::kHome)) {
        } else if (name == QLatin1String(route::kLogin)) {
            put(out, QStringLiteral("name"), textOf(args, QStringLiteral("name")));
            // A password never comes from a link or a query, only from an in-app map.
            if (extraIsMap)
                put(out, QStringLiteral("password"), textOf(args, QStringLiteral("password")));
            out.insert(QStringLiteral("prev"), prevOf(args, extraIsMap, name));
        } else if (name == QLatin1String(route::kCode)) {
            out.insert(QStringLiteral("type"), textOf(args, QStringLiteral("type")).value_or(QStringLiteral("register")));
            out.insert(QStringLiteral("name"), textOf(args, QStringLiteral("name")).value_or(QString()));
            out.insert(QStringLiteral("prev"), prevOf(args, extraIsMap, name));
            const QVariant phone = phoneOf(args);
            if (phone.isValid())
                out.insert(QStringLiteral("phone"), phone);
            put(out, QStringLiteral("isPhone"), flagOf(args, QStringLiteral("isPhone")));
        } else if (name == QLatin1String(route::kRegister)) {
            const QString userName = textOf(args, QStringLiteral("name")).value_or(QString());
            const QString username = textOf(args, QStringLiteral("username")).value_or(QString());
            out.insert(QStringLiteral("type"), textOf(args, QStringLiteral("type")).value_or(QStringLiteral("register")));
            out.insert(QStringLiteral("name"), userName);
            out.insert(QStringLiteral("username"), username);
            out.insert(QStringLiteral("registerType"), textOf(args, QStringLiteral("registerType")).value_or(QString()));
            out.insert(QStringLiteral("prev"), prevOf(args, extraIsMap, name));
            const QVariant phone = phoneOf(args);
            if (phone.isValid())
                out.insert(QStringLiteral("phone"), phone);
            // An explicit flag wins. Otherwise isPhone is true only if a phone was found and
            // neither name nor username has text.
            std::optional<bool> isPhone = flagOf(args, QStringLiteral("isPhone"));
            if (!isPhone)
                isPhone = (userName.isEmpty() && username.isEmpty()) ? phone.isValid() : false;
            out.insert(QStringLiteral("isPhone"), *isPhone);
            if (auto code = textOf(args, QStringLiteral("code"))) {
                // Keeps the ASCII digits only: "12-34 a5" becomes "12345", and a code without
                // digits becomes an empty string that is still inserted.
                QString digits;
                for (QChar c : *code)
                    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                        digits += c;
                out.insert(QStringLiteral("code"), digits);
            }
            put(out, QStringLiteral("referral"), textOf(args, QStringLiteral("referral")));
            put(out, QStringLiteral("sub"), flagOf(args, QStringLiteral("sub")));
        } else if (name == QLatin1String("nodes")) {
            const auto type = textOf(args, QStringLiteral("type"));
            put(out, QStringLiteral("type"), type);
            // An absent or unknown type opens tab 0, and the comparison is case-sensitive, so
            // "VIP" does too.
            out.insert(QStringLiteral("initialTab"),
                       type == QStringLiteral("regular") ? 1 : type == QStringLiteral("vip") ? 2 : 0);
        } else if (name == QLatin1String("store")) {
            const auto type = textOf(args, QStringLiteral("type"));
            put(out, QStringLiteral("type"), type);
            out.insert(QStringLiteral("vip"), type == QStringLiteral("vip"));
            out.insert(QStringLiteral("showIAP"), flagOf(args, QStringLiteral("showIAP")).value_or(isStoreBuild()));
            put(out, QStringLiteral("id"), textOf(args, QStringLiteral("id")));
            put(out, QStringLiteral("pid"), textOf(args, QStringLiteral("pid")));
            if (auto devices = integerIn(textOf(args, QStringLiteral("devices"))))
                out.insert(QStringLiteral("devices"), *devices);
        } else if (name == QLatin1String("paymentPending")) {
            buildPayment(args, out, now);
        } else if (name == QLatin1String("paymentStatus")) {
            out.insert(QStringLiteral("status"), textOf(args, QStringLiteral("status")).value_or(QStringLiteral("not_receive")));
            auto link = textOf(args, QStringLiteral("link"));
            if (!link)
                link = textOf(args, QStringLiteral("url"));
            put(out, QStringLiteral("link"), link);
            put(out, QStringLiteral("success"), flagOf(args, QStringLiteral("success")));
        } else if (name == QLatin1String("redeem")) {
            put(out, QStringLiteral("code"), textOf(args, QStringLiteral("code")));
        } else if (name == QLatin1String("faq")) {
            put(out, QStringLiteral("title"), textOf(args, QStringLiteral("title")));
            out.insert(QStringLiteral("contain"), isTruthy(args.value(QStringLiteral("contain"))));
        } else if (name == QLatin1String("topSites")) {
            out.insert(QStringLiteral("shownAfterConnecting"), false);
        } else if (name == QLatin1String("unbind")) {
            const QVariant tokens = args.value(QStringLiteral("tokens"));
            if (tokens.metaType() == QMetaType::fromType<QVariantList>()) {
                const QVariantList list = tokens.toList();
                // The list is taken whole or not at all: one element that is not a map drops it,
                // while an empty list passes.
                const bool allMaps = std::all_of(list.begin(), list.end(), [](const QVariant &v) {
                    return v.metaType() == QMetaType::fromType<QVariantMap>();
                });
                if (allMaps)
                    out.insert(QStringLiteral("tokens"), tokens);
            }
            const QVariant login = args.value(QStringLiteral("login"));
            if (login.metaType() == QMetaType::fromType<DeviceLoginCallback>())
                out.insert(QStringLiteral("login"), login);
        } else if (name == QLatin1String("about")) {
            out.insert(QStringLiteral("logo"), QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"));
        } else if (!childRouteNames().contains(name)) {
            return RoutePage{QString::fromLatin1(route::kNotFound), {}};
        }
    } catch (...) {
        // Whatever a conversion throws ends here, and the values collected so far are dropped with
        // out.
        return RoutePage{QString::fromLatin1(route::kNotFound), {}};
    }
    return RoutePage{name, out};
}

} // namespace vx
