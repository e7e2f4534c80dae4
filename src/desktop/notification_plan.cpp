/*
 * Decides which entries of a JSON notification list apply now and at what instant each should
 * appear. Filtering comes first and yields plain entries along with updated states; planning then
 * turns those entries into times, without touching the states. Nothing here reads a clock, a
 * preference or the system's time zone: the caller passes them in, so the same input gives the
 * same plan. Times are compared and returned as instants, and the zone matters only for wall-clock
 * text and for delays counted in days.
 */
#include "desktop/notification_plan.h"

#include "core/app_statics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vx {

namespace {

constexpr int kDefaultDelay = 7;
constexpr int kLaunchGraceSeconds = 30;
constexpr int kImmediateSpacingSeconds = 5;
constexpr auto kDefaultDelayUnit = "days";

// Accepts only text that is an integer as a whole, apart from outer spaces: "12h" gives nothing,
// and neither does a number too large for 64 bits, such as 9223372036854775808.
std::optional<qint64> decimalInteger(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString textOf(const QJsonValue &value)
{
    return valueToString(value.toVariant());
}

// A single value acts as a list of one. An empty list matches nobody, so an empty "exclude" holds
// no one back while an empty "include" keeps the entry from everyone.
QVariantList wordsOf(const QJsonValue &value)
{
    return value.isArray() ? value.toArray().toVariantList() : QVariantList{value.toVariant()};
}

// The instant of a wall-clock time in zone. A time that the zone skips (a daylight-saving gap)
// is read with the offset before the gap, so it lands after the gap.
QDateTime instantOfLocal(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime local(date, time, zone);
    if (local.isValid())
        return local.toUTC();
    // The offset is taken a day earlier to get the one before the gap. If clocks jump from 02:00
    // to 03:00, from +1 to +2 hours, then 02:30 minus one hour is 01:30 UTC, which shows as 03:30
    // in the zone.
    const QDateTime asUtc(date, time, Qt::UTC);
    return asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
}

// The comparison is exact, so callers lower-case the text first and the words must be given in
// lower case.
bool oneOf(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&text](const char *w) { return text == QLatin1String(w); });
}

} // namespace

// Integer text is its own id; other text, including a number beyond 64 bits, gets its id from
// numericIdFromString.
qint64 notificationIdOf(const QString &text)
{
    if (const auto number = decimalInteger(text))
        return *number;
    return numericIdFromString(text);
}

qint64 notificationIdOf(const QJsonValue &id)
{
    return notificationIdOf(textOf(id));
}

std::optional<QDateTime> parseNotificationTime(const QJsonValue &value, const QTimeZone &zone)
{
    const QString text = textOf(value).trimmed();
    // Digits alone are milliseconds since the epoch: "2024" is about two seconds after it, not a
    // year.
    if (const auto ms = decimalInteger(text))
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Local time here means that the text named no offset. It is read in the given zone, since
    // toUTC() would use the zone of the machine.
    if (time.timeSpec() == Qt::LocalTime)
        return instantOfLocal(time.date(), time.time(), zone);
    return time.toUTC();
}

QList<ConfiguredNotification> filterNotificationList(const QString &listText, QJsonObject &stored,
                                                     const NotificationFilterContext &context)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::runtime_error("notification list is no JSON list");

    // Changes go to a copy, so an exception from a later entry leaves the caller's states as they
    // were.
    QJsonObject states = stored;
    QList<ConfiguredNotification> out;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject())
            throw std::runtime_error("notification list entry is no object");
        const QJsonObject item = entry.toObject();
        const qint64 id = notificationIdOf(item.value(QLatin1String("id")));
        const QString idKey = QString::number(id);

        const QString disabled = textOf(item.value(QLatin1String("disabled"))).toLower();
        if (oneOf(disabled, {"true", "1", "on"}))
            continue;
        // Unlike the plain disabled values, "remove" also forgets the id, so an immediate entry
        // can show again once it is listed without it.
        if (disabled == QLatin1String("remove")) {
            states.remove(idKey);
            continue;
        }
        // An absent bound and a null one are both passed on as an empty text.
        const auto bound = [&item](const char *name) {
            const QJsonValue v = item.value(QLatin1String(name));
            return v.isUndefined() || v.isNull() ? QString() : textOf(v);
        };
        if (isVersionOutOfRange(bound("max_version"), bound("min_version")))
            continue;

        const QJsonValue delay = item.value(QLatin1String("delay_time"));
        // The presence of the key makes an entry delayed, whatever its value. A number or null in
        // it rejects the whole list, though not for entries already skipped above.
        const bool delayed = item.contains(QLatin1String("delay_time"));
        if (delayed && !delay.isString())
            throw std::runtime_error("notification delay_time is no text");
        // Either state value counts, so an id once planned as delayed does not come back as an
        // immediate entry. Delayed entries pass each time because they are planned anew.
        if (!delayed && states.contains(idKey))
            continue; // an immediate entry shows once

        const AudienceCheck audience(context.userType, context.reviewMode);
        // Checked before "include", so a user who matches both is left out.
        if (item.contains(QLatin1String("exclude"))) {
            const QVariantList words = wordsOf(item.value(QLatin1String("exclude")));
            if (std::any_of(words.begin(), words.end(), [&audience](const QVariant &w) { return audience.isAudienceMatch(w); }))
                continue;
        }
        if (item.contains(QLatin1String("include"))) {
            const QVariantList words = wordsOf(item.value(QLatin1String("include")));
            if (std::none_of(words.begin(), words.end(), [&audience](const QVariant &w) { return audience.isAudienceMatch(w); }))
                continue;
        }
        if (item.contains(QLatin1String("start_time"))) {
            const auto start = parseNotificationTime(item.value(QLatin1String("start_time")), context.zone);
            // Both ends of the period are inclusive, and a bound that cannot be read keeps the
            // entry out instead of being ignored.
            if (!start || context.now < *start)
                continue;
        }
        if (item.contains(QLatin1String("end_time"))) {
            const auto end = parseNotificationTime(item.value(QLatin1String("end_time")), context.zone);
            if (!end || context.now > *end)
                continue;
        }

        // Recorded only after the checks above, so an immediate entry held back by audience or
        // time can still show later. It also makes a second immediate entry with the same id in
        // this list drop out.
        states.insert(idKey, delayed);
        ConfiguredNotification result;
        result.id = id;
        result.title = item.value(QLatin1String("title")).toString();
        result.body = item.value(QLatin1String("payload")).toString();
        result.url = item.value(QLatin1String("url")).toString();
        result.delayed = delayed;
        if (delayed) {
            const auto number = decimalInteger(delay.toString());
            // An amount that is no integer or does not fit an int leaves delayTime untouched; the
            // entry itself is kept.
            if (number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max())
                result.delayTime = int(*number);
            const QJsonValue unit = item.value(QLatin1String("delay_unit"));
            result.delayUnit = unit.isUndefined() || unit.isNull() ? QString::fromLatin1(kDefaultDelayUnit) : textOf(unit);
        }
        out << result;
    }
    stored = states;
    return out;
}

QDateTime delayedNotificationTime(const QDateTime &launch, std::optional<int> delayTime, const QString &unit,
                                  const QTimeZone &zone)
{
    // The default amount is taken in the given unit: no amount with "hours" means 7 hours, not 7
    // days.
    const qint64 delay = delayTime.value_or(kDefaultDelay);
    const QString u = unit.toLower();
    if (oneOf(u, {"h", "hour", "hours"}))
        return launch.toUTC().addSecs(delay * 3600);
    if (oneOf(u, {"m", "min", "minute", "minutes"}))
        return launch.toUTC().addSecs(delay * 60);
    if (oneOf(u, {"s", "sec", "second", "seconds"}))
        return launch.toUTC().addSecs(delay);
    // Days, and any unit not known above, keep the wall-clock time: launched at 09:00, a delay of
    // 7 days ends at 09:00 even if the zone's offset changed in between.
    const QDateTime local = launch.toTimeZone(zone);
    return instantOfLocal(local.date().addDays(delay), local.time(), zone);
}

QList<PlannedNotification> planNotifications(const QList<ConfiguredNotification> &items, const QDateTime &now,
                                             const QDateTime &launch, const QTimeZone &zone)
{
    QList<PlannedNotification> out;
    // Keeps immediate entries out of the first 30 seconds after launch. Launched 10 seconds ago,
    // the offset starts at 20 and the entries appear after 25, 30 and 35 seconds; launched a
    // minute ago, it starts at 0 and they appear after 5, 10 and 15.
    qint64 offset = std::max<qint64>(now.secsTo(launch.addSecs(kLaunchGraceSeconds)), 0);
    for (const ConfiguredNotification &item : items) {
        if (item.delayed) {
            const QDateTime at = delayedNotificationTime(launch, item.delayTime, item.delayUnit, zone);
            // A delayed entry whose time has passed is dropped, not shown late: one hour after a
            // launch two hours ago plans nothing. It does not move the offset of the immediate
            // entries either.
            if (at > now)
                out << PlannedNotification{item, at};
        } else {
            offset += kImmediateSpacingSeconds;
            out << PlannedNotification{item, now.toUTC().addSecs(offset)};
        }
    }
    return out;
}

} // namespace vx
