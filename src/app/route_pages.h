#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

// Route names, exactly as routes and links spell them.
namespace route {
inline constexpr auto kInit = "init";
inline constexpr auto kHome = "home";
inline constexpr auto kLogin = "login";
inline constexpr auto kCode = "code";
inline constexpr auto kRegister = "register";
inline constexpr auto kAccount = "account";
inline constexpr auto kNotFound = "notFound";  // the error page (no route of its own)
} // namespace route

// The 23 child routes of "/", in table order.
const QStringList &childRouteNames();

// A phone number as the sign-up pages take it.
struct PhoneNumberValue
{
    Q_GADGET
    Q_PROPERTY(QString phone MEMBER phone)
    Q_PROPERTY(QString dialCode MEMBER dialCode)
    Q_PROPERTY(QString isoCode MEMBER isoCode)
public:
    QString phone;
    QString dialCode;  // empty: absent
    QString isoCode;   // empty: absent
    bool operator==(const PhoneNumberValue &) const = default;
};

// The device page's sign-in callback, run with an optional device token.
using DeviceLoginCallback = std::function<QCoro::Task<>(std::optional<QString>)>;

// The page a route name and its arguments give.
struct RoutePage
{
    QString name;            // the route's name; route::kNotFound for the error page
    QVariantMap arguments;   // the page's values; an absent value has no key
    bool notFound() const { return name == QLatin1String(route::kNotFound); }
};

// Builds the page of a route: the arguments are the extra when it is a map, else the query.
// Unknown names and arguments that cannot be read give the error page. Deadlines count from now.
RoutePage buildRoutePage(const QString &name, const QVariant &extra, const QVariantMap &query, const QDateTime &now);
// The phone value of the sign-up pages, or none when there is no "phone" argument.
std::optional<PhoneNumberValue> parsePhoneArgument(const QVariantMap &arguments);

} // namespace vx

Q_DECLARE_METATYPE(vx::PhoneNumberValue)
Q_DECLARE_METATYPE(vx::DeviceLoginCallback)
