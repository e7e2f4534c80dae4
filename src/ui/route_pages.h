#pragma once

#include "ui/route_table.h"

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

// The page a location shows: its route's name and the page's arguments.
struct RoutePage
{
    QString name;            // the route's name; kNotFoundPage for the error page
    QVariantMap arguments;   // the page's values; an absent value has no key
    bool notFound() const { return name == QLatin1String(kNotFoundPage); }
};

// The phone value of the sign-up pages, or none when there is no "phone" argument.
std::optional<PhoneNumberValue> parsePhoneArgument(const QVariantMap &arguments);

// How each route's page reads its arguments (the route table's argument column). A password
// comes only from an in-app map, never from a link.
QVariantMap loginArguments(const RouteInput &input);
QVariantMap codeArguments(const RouteInput &input);
QVariantMap registerArguments(const RouteInput &input);
QVariantMap nodesArguments(const RouteInput &input);
// Only typed values: the tokens as a list of maps, the sign-in as a DeviceLoginCallback.
QVariantMap unbindArguments(const RouteInput &input);
// The routes whose pages are still to come read theirs with these.
QVariantMap storeArguments(const RouteInput &input);
QVariantMap paymentPendingArguments(const RouteInput &input);
QVariantMap paymentStatusArguments(const RouteInput &input);
QVariantMap redeemArguments(const RouteInput &input);
QVariantMap faqArguments(const RouteInput &input);
QVariantMap topSitesArguments(const RouteInput &input);
QVariantMap aboutArguments(const RouteInput &input);

} // namespace vx

Q_DECLARE_METATYPE(vx::PhoneNumberValue)
Q_DECLARE_METATYPE(vx::DeviceLoginCallback)
