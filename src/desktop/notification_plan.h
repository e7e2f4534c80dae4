#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace vx {

// One entry of the configured notification list that passed the filter.
struct ConfiguredNotification
{
    qint64 id = 0;
    QString title;
    QString body;
    QString url;
    bool delayed = false;
    // Delayed items only: the delay as written (nullopt when it is no integer) and its unit.
    std::optional<int> delayTime;
    QString delayUnit;
};

struct NotificationFilterContext
{
    QDateTime now;
    // Times written without an offset are read in this zone.
    QTimeZone zone = QTimeZone::systemTimeZone();
    // The user the audience words are checked against; nullopt: no user to ask.
    std::optional<QString> userType;
    // Whether the configuration's review switch is on.
    bool reviewMode = false;
};

// A notification's identity: a decimal integer as is, any other text hashed into [0, 2^31).
qint64 notificationIdOf(const QJsonValue &id);
qint64 notificationIdOf(const QString &text);

// A window bound: a decimal integer is milliseconds since the epoch, other text an ISO-8601
// date-time (a blank may stand for the "T"), read in zone when it has no offset. nullopt when it
// does not parse.
std::optional<QDateTime> parseNotificationTime(const QJsonValue &value, const QTimeZone &zone);

// The entries of the configured list (JSON text) that may be shown now, in list order, and the
// states this records: stored maps each id (as text) to true for a planned delayed entry and
// false for a shown immediate one. Throws std::runtime_error when the text is no JSON list of
// objects or a "delay_time" is no text; stored is then unchanged.
QList<ConfiguredNotification> filterNotificationList(const QString &listText, QJsonObject &stored,
                                                     const NotificationFilterContext &context);

// When a delayed entry shows: the launch plus its delay (no integer: 7) in its unit. Hours,
// minutes and seconds are elapsed time; days are calendar days in zone, so the entry shows at
// the launch's wall-clock time also across a daylight-saving change.
QDateTime delayedNotificationTime(const QDateTime &launch, std::optional<int> delayTime, const QString &unit,
                                  const QTimeZone &zone);

struct PlannedNotification
{
    ConfiguredNotification item;
    QDateTime at; // UTC
};

// When each entry shows: immediate ones 5 seconds apart, the first 5 seconds after the later of
// now and 30 seconds after the launch; delayed ones at their time, left out once it has passed.
QList<PlannedNotification> planNotifications(const QList<ConfiguredNotification> &items, const QDateTime &now,
                                             const QDateTime &launch, const QTimeZone &zone);

} // namespace vx
