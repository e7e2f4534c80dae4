/*
 * Turns the loosely typed values of a navigation or a link into the argument map a route's page
 * reads. The readers share small helpers that fetch one key as text, flag or integer; a missing
 * value is then left out or replaced by a default. The in-app flag decides how much is accepted: a
 * password, a return page, payment details and a payment status are taken only from an in-app map.
 * No state is kept between calls, and payment deadlines count from the time carried in the input,
 * not from the clock.
 */
#include "ui/route_pages.h"

#include "ui/dial_codes.h"
#include "api/money.h"
#include "api/order.h"
#include "core/app_statics.h"
#include "core/remote_config.h"

#include <QDateTime>
#include <QMetaProperty>
#include <stdexcept>

namespace vx {

namespace {

// An order without its own time limit may be paid for five minutes.
constexpr qint64 kDefaultExpireMinutes = 5;

bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A missing key and a null value both give none, but an empty string is still a value. A caller's
// fallback therefore does not run for a key that was given as empty text.
std::optional<QString> textOf(const QVariantMap &args, const QString &key)
{
    const auto it = args.constFind(key);
    if (it == args.constEnd() || isAbsent(*it))
        return std::nullopt;
    return valueToString(*it);
}

std::optional<bool> flagOf(const QVariantMap &args, const QString &key)
{
    const auto it = args.constFind(key);
    if (it == args.constEnd() || isAbsent(*it))
        return std::nullopt;
    return isTruthy(*it);
}

// Gives none for text that is not a whole decimal number within 64 bits: "12.5" and "" fail, while
// " 42 " gives 42.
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
    // An absent value adds no key, so a page can tell "not given" from an empty text or false.
    if (v)
        out.insert(key, *v);
}

void put(QVariantMap &out, const QString &key, const std::optional<bool> &v)
{
    if (v)
        out.insert(key, *v);
}

// The page a sign-in flow returns to: an in-app "prev", else the route's own page.
QString prevOf(const RouteInput &in, RouteId own)
{
    // A "prev" in a link is ignored, so a link cannot choose where the user lands after signing
    // in.
    if (in.inApp)
        if (auto prev = textOf(in.values, QStringLiteral("prev")))
            return *prev;
    return routeName(own);
}

// A value that is already a PhoneNumberValue passes unchanged; anything else goes through the
// parser. An invalid result tells the callers to leave the "phone" key out.
QVariant phoneOf(const QVariantMap &args)
{
    const QVariant phone = args.value(QStringLiteral("phone"));
    if (phone.metaType() == QMetaType::fromType<PhoneNumberValue>())
        return phone;
    if (auto parsed = parsePhoneArgument(args))
        return QVariant::fromValue(*parsed);
    return {};
}

bool isOrderRecord(const QVariant &v)
{
    // The type must match exactly: a map with the same fields as an order is refused, which keeps
    // the later value<Order>() meaningful.
    return v.metaType() == QMetaType::fromType<Order>();
}

void buildPayment(const QVariantMap &args, QVariantMap &out, const QDateTime &now)
{
    QVariantMap p;
    for (const char *key : {"oid", "method", "amount", "expire"})
        put(p, QString::fromLatin1(key), textOf(args, QString::fromLatin1(key)));
    // "url" is a second name for "payurl" and is read only when "payurl" is absent.
    auto payurl = textOf(args, QStringLiteral("payurl"));
    if (!payurl)
        payurl = textOf(args, QStringLiteral("url"));
    put(p, QStringLiteral("payurl"), payurl);
    put(p, QStringLiteral("mode"), textOf(args, QStringLiteral("mode")));

    QVariantMap payment;
    // The payment may come as a nested map beside the flat arguments collected in p. Flat values
    // overwrite keys the nested map already has, and add none: payment {oid: "A"} with flat oid
    // "B" and amount "5" ends as {oid: "B"}. Without a nested map, p itself is the payment.
    const QVariant given = args.value(QStringLiteral("payment"));
    if (given.metaType() == QMetaType::fromType<QVariantMap>()) {
        payment = given.toMap();
        for (auto it = payment.begin(); it != payment.end(); ++it)
            if (p.contains(it.key()))
                it.value() = p.value(it.key());
    } else {
        payment = p;
    }

    // Either the flag or the mode "qrcode", in any letter case, asks for the QR form. The mode is
    // looked up in the flat arguments, not in the merged payment.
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
    // The order being upgraded lends its oid only when the payment has none.
    if (!oid && isOrderRecord(upgradeOrder))
        oid = upgradeOrder.value<Order>().oid;
    const QString payUrl = textOf(payment, QStringLiteral("payurl")).value_or(QString());
    auto expire = integerIn(textOf(payment, QStringLiteral("expire")));
    // Minutes from the backend: one whose deadline does not fit counts as none given.
    const auto expiresAt = [&now](qint64 minutes) -> std::optional<qint64> {
        // Minutes become milliseconds before they are added to now: 5 gives 300000. Either step
        // can report that the result does not fit.
        const std::optional<qint64> ms = checkedProduct(minutes, 60 * 1000);
        return ms ? checkedSum(now.toMSecsSinceEpoch(), *ms) : std::nullopt;
    };
    // Dropping the value here keeps the two outputs in step: "expire" is left out below and
    // "deadline" falls back to the default minutes.
    if (expire && !expiresAt(*expire))
        expire.reset();

    out.insert(QStringLiteral("payment"), payment);
    out.insert(QStringLiteral("qrcode"), qrcode);
    put(out, QStringLiteral("oid"), oid);
    out.insert(QStringLiteral("payUrl"), payUrl);
    // A QR code needs an address to encode, so without one showQr stays false even when qrcode is
    // true.
    out.insert(QStringLiteral("showQr"), qrcode && !payUrl.isEmpty());
    out.insert(QStringLiteral("method"), textOf(payment, QStringLiteral("method")).value_or(QString()).toLower());
    // A missing amount, or one that is not a whole number, becomes 0, so the key is there in
    // either case.
    out.insert(QStringLiteral("amount"), integerIn(textOf(payment, QStringLiteral("amount"))).value_or(0));
    if (expire)
        out.insert(QStringLiteral("expire"), *expire);
    // The final fallback to now matters only when even the default minutes cannot be added to the
    // current time.
    out.insert(QStringLiteral("deadline"), expiresAt(expire.value_or(kDefaultExpireMinutes)).value_or(now.toMSecsSinceEpoch()));
}

} // namespace

// Normalises the number to its international form, then works out the dial code and country from
// its prefix. Phone "5551234" with dialCode "1" becomes "+15551234" with "+1" as the first prefix
// tried. A number without a plus and without a dial code is returned as it came, with no search.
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
        // Without a usable dial code the search starts from the first five characters, the plus
        // and up to four digits: "+4915123456" starts at "+4915".
        if (!dialCode || !phone.startsWith(*dialCode))
            dialCode = phone.left(std::min<qsizetype>(5, phone.size()));
        // Shortens the candidate from the right, so the longest fitting prefix wins: "+4915",
        // "+491", then "+49". Each pass either stops or removes one character, so the loop ends.
        while (!dialCode->isEmpty()) {
            const std::optional<QString> match = isoCodeForDialCode(*dialCode);
            if (match && !isoCode)
                isoCode = match;
            // When the caller named a country, a prefix of another country does not stop the
            // search. When none was named, the line above has just adopted the match, so the first
            // known prefix ends it.
            if (match && match == isoCode)
                break;
            dialCode->chop(1);
        }
        // No prefix fitted: the dial code is reported as absent, while the number keeps its plus
        // form and a given isoCode is kept.
        if (dialCode->isEmpty())
            dialCode.reset();
    }
    return PhoneNumberValue{phone, dialCode.value_or(QString()), isoCode.value_or(QString())};
}

QVariantMap loginArguments(const RouteInput &in)
{
    QVariantMap out;
    put(out, QStringLiteral("name"), textOf(in.values, QStringLiteral("name")));
    if (in.inApp)
        put(out, QStringLiteral("password"), textOf(in.values, QStringLiteral("password")));
    out.insert(QStringLiteral("prev"), prevOf(in, RouteId::Login));
    return out;
}

QVariantMap codeArguments(const RouteInput &in)
{
    const QVariantMap &args = in.values;
    QVariantMap out;
    out.insert(QStringLiteral("type"), textOf(args, QStringLiteral("type")).value_or(QStringLiteral("register")));
    out.insert(QStringLiteral("name"), textOf(args, QStringLiteral("name")).value_or(QString()));
    out.insert(QStringLiteral("prev"), prevOf(in, RouteId::Code));
    const QVariant phone = phoneOf(args);
    if (phone.isValid())
        out.insert(QStringLiteral("phone"), phone);
    // Left out when not given, unlike registerArguments, which derives a value from the other
    // fields.
    put(out, QStringLiteral("isPhone"), flagOf(args, QStringLiteral("isPhone")));
    return out;
}

QVariantMap registerArguments(const RouteInput &in)
{
    const QVariantMap &args = in.values;
    QVariantMap out;
    const QString userName = textOf(args, QStringLiteral("name")).value_or(QString());
    const QString username = textOf(args, QStringLiteral("username")).value_or(QString());
    out.insert(QStringLiteral("type"), textOf(args, QStringLiteral("type")).value_or(QStringLiteral("register")));
    out.insert(QStringLiteral("name"), userName);
    out.insert(QStringLiteral("username"), username);
    out.insert(QStringLiteral("registerType"), textOf(args, QStringLiteral("registerType")).value_or(QString()));
    out.insert(QStringLiteral("prev"), prevOf(in, RouteId::Register));
    const QVariant phone = phoneOf(args);
    if (phone.isValid())
        out.insert(QStringLiteral("phone"), phone);
    // An explicit flag wins. Otherwise the phone form is chosen only when a phone was given and
    // both names are empty: a phone together with name "ann" gives false.
    std::optional<bool> isPhone = flagOf(args, QStringLiteral("isPhone"));
    if (!isPhone)
        isPhone = (userName.isEmpty() && username.isEmpty()) ? phone.isValid() : false;
    out.insert(QStringLiteral("isPhone"), *isPhone);
    // Keeps only the ASCII digits, so "12-34 a" becomes "1234"; QChar::isDigit would also let
    // digits of other scripts through. A code without digits still sets the key, to an empty
    // string.
    if (auto code = textOf(args, QStringLiteral("code"))) {
        QString digits;
        for (QChar c : *code)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits += c;
        out.insert(QStringLiteral("code"), digits);
    }
    put(out, QStringLiteral("referral"), textOf(args, QStringLiteral("referral")));
    put(out, QStringLiteral("sub"), flagOf(args, QStringLiteral("sub")));
    return out;
}

QVariantMap nodesArguments(const RouteInput &in)
{
    QVariantMap out;
    const auto type = textOf(in.values, QStringLiteral("type"));
    put(out, QStringLiteral("type"), type);
    // The comparison is case-sensitive, and an absent type equals neither text, so absent and
    // unknown types both open tab 0.
    out.insert(QStringLiteral("initialTab"),
               type == QStringLiteral("regular") ? 1 : type == QStringLiteral("vip") ? 2 : 0);
    return out;
}

QVariantMap unbindArguments(const RouteInput &in)
{
    QVariantMap out;
    const QVariant tokens = in.values.value(QStringLiteral("tokens"));
    // The list is accepted whole or not at all: a single entry that is not a map drops the key. An
    // empty list passes.
    if (tokens.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = tokens.toList();
        const bool allMaps = std::all_of(list.begin(), list.end(), [](const QVariant &v) {
            return v.metaType() == QMetaType::fromType<QVariantMap>();
        });
        if (allMaps)
            out.insert(QStringLiteral("tokens"), tokens);
    }
    const QVariant login = in.values.value(QStringLiteral("login"));
    if (login.metaType() == QMetaType::fromType<DeviceLoginCallback>())
        out.insert(QStringLiteral("login"), login);
    return out;
}

QVariantMap storeArguments(const RouteInput &in)
{
    const QVariantMap &args = in.values;
    QVariantMap out;
    const auto type = textOf(args, QStringLiteral("type"));
    put(out, QStringLiteral("type"), type);
    out.insert(QStringLiteral("vip"), type == QStringLiteral("vip"));
    // The kind of build decides only when the arguments do not say.
    out.insert(QStringLiteral("showIAP"), flagOf(args, QStringLiteral("showIAP")).value_or(isStoreBuild()));
    put(out, QStringLiteral("id"), textOf(args, QStringLiteral("id")));
    put(out, QStringLiteral("pid"), textOf(args, QStringLiteral("pid")));
    // Text that is not a whole number leaves the key out instead of giving a default count.
    if (auto devices = integerIn(textOf(args, QStringLiteral("devices"))))
        out.insert(QStringLiteral("devices"), *devices);
    return out;
}

// A link without an oid passes an invalid value on, which counts as absent. The page then gets no
// oid, an empty payUrl, amount 0 and the default deadline.
QVariantMap paymentPendingArguments(const RouteInput &in)
{
    QVariantMap out;
    // A link names the order only: what to pay, where and how comes from the client's own
    // checkout, never from a link's query.
    if (in.inApp)
        buildPayment(in.values, out, in.now);
    else
        buildPayment(QVariantMap{{QStringLiteral("oid"), in.values.value(QStringLiteral("oid"))}}, out, in.now);
    return out;
}

QVariantMap paymentStatusArguments(const RouteInput &in)
{
    QVariantMap out;
    // A link cannot claim a payment went through, nor point the inquiry elsewhere.
    if (!in.inApp) {
        // The early return also keeps "link" and "success" out of the map.
        out.insert(QStringLiteral("status"), QStringLiteral("not_receive"));
        return out;
    }
    const QVariantMap &args = in.values;
    // In-app callers that give no status get the same cautious default as a link.
    out.insert(QStringLiteral("status"), textOf(args, QStringLiteral("status")).value_or(QStringLiteral("not_receive")));
    auto link = textOf(args, QStringLiteral("link"));
    if (!link)
        link = textOf(args, QStringLiteral("url"));
    put(out, QStringLiteral("link"), link);
    put(out, QStringLiteral("success"), flagOf(args, QStringLiteral("success")));
    return out;
}

QVariantMap redeemArguments(const RouteInput &in)
{
    QVariantMap out;
    put(out, QStringLiteral("code"), textOf(in.values, QStringLiteral("code")));
    return out;
}

QVariantMap faqArguments(const RouteInput &in)
{
    QVariantMap out;
    put(out, QStringLiteral("title"), textOf(in.values, QStringLiteral("title")));
    // Set in every case, so the page has no absent state to handle.
    out.insert(QStringLiteral("contain"), isTruthy(in.values.value(QStringLiteral("contain"))));
    return out;
}

// Only the client's own navigation opens the sheet form (after connecting); a link opens the page.
QVariantMap topSitesArguments(const RouteInput &in)
{
    return {{QStringLiteral("shownOnConnect"), in.inApp && in.values.value(QStringLiteral("shownOnConnect")).toBool()}};
}

QVariantMap aboutArguments(const RouteInput &)
{
    // The double braces are placeholders that stay in the text; nothing here fills them in.
    return {{QStringLiteral("logo"), QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")}};
}

} // namespace vx
