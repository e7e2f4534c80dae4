// The record readers: users, plans and orders from the backend and from storage, and the
// server's time texts.
#include "harness.h"

#include "api/order.h"
#include "api/plan.h"
#include "api/record_values.h"
#include "api/user.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    const QJsonDocument doc = QJsonDocument::fromJson(input);
    if (!doc.isObject()) {
        const QString text = QString::fromUtf8(input);
        (void)readServerTime(text);
        (void)readStoredTime(text);
        return 0;
    }
    const QJsonObject map = doc.object();

    for (const User &user : {userFromApiData(map), userFromGuestData(map), userFromStoredJson(map)}) {
        // A user written to storage is read back unchanged.
        const User again = userFromStoredJson(userToJson(user).toJsonObject());
        if (again.point != user.point || again.roles != user.roles || again.token != user.token)
            fuzz::fail(QStringLiteral("a user does not survive storage: ") + user.toString());
        (void)user.toString();
    }
    const Plan plan = parsePlan(map);
    (void)plan.name(QStringLiteral("en"));
    (void)plan.toString();
    const Order order = parseOrder(map, QStringLiteral("zh_hans"), QDateTime::currentDateTimeUtc());
    (void)order.toString();
    return 0;
}
