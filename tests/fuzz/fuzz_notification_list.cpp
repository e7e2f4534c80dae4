// The configured list of local notifications: filtered for a user at a fixed moment, then
// planned from a launch an hour before.
#include "harness.h"

#include "desktop/notification_plan.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <stdexcept>

using namespace vx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::textOf(data, size);
    static const QDateTime now = QDateTime(QDate(2026, 3, 29), QTime(0, 30), Qt::UTC);
    // A zone with a daylight-saving change on that day, when the system knows it.
    static const QTimeZone zone = QTimeZone("Europe/Berlin").isValid() ? QTimeZone("Europe/Berlin") : QTimeZone::utc();
    NotificationFilterContext context;
    context.now = now;
    context.zone = zone;
    context.userType = QStringLiteral("free");

    const QJsonObject before{{QStringLiteral("1"), false}, {QStringLiteral("2"), true}};
    QJsonObject stored = before;
    QList<ConfiguredNotification> items;
    try {
        items = filterNotificationList(text, stored, context);
    } catch (const std::runtime_error &) {
        if (stored != before)
            fuzz::fail(QStringLiteral("a list that does not read changed the stored states"));
        return 0;
    }
    // A state is whether the entry was planned (true) or shown (false), nothing else.
    for (const QJsonValue &state : std::as_const(stored)) {
        if (!state.isBool())
            fuzz::fail(QStringLiteral("a stored state is no flag"));
    }

    const QDateTime launch = now.addSecs(-3600);
    QDateTime lastImmediate = now;
    for (const PlannedNotification &planned : planNotifications(items, now, launch, zone)) {
        if (!planned.at.isValid() || planned.at <= now)
            fuzz::fail(QStringLiteral("an entry is planned at or before now"));
        if (!planned.item.delayed) {
            if (planned.at <= lastImmediate)
                fuzz::fail(QStringLiteral("immediate entries are not planned one after another"));
            lastImmediate = planned.at;
        }
    }
    const qint64 id = notificationIdOf(text);
    bool decimal = false;
    (void)text.trimmed().toLongLong(&decimal);
    if (!decimal && (id < 0 || id >= (qint64(1) << 31)))
        fuzz::fail(QStringLiteral("a text id lies outside [0, 2^31)"));
    return 0;
}
