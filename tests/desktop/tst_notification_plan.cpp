/*
 * Checks the rules for choosing and timing configured notifications as plain functions, with the
 * time, zone and user type passed in and no service or preferences involved. Raw JSON goes through
 * filterNotificationList, which returns the entries that may show and updates the remembered state
 * in place; planNotifications then turns such entries into times. Delays and time windows are
 * tested separately, because their zone rules differ by unit and by text form. The tests are
 * table-driven: a _data function supplies rows to the test function of the same name.
 */
#include "support/test_main.h"

#include "desktop/notification_plan.h"
#include "core/app_statics.h"

#include <QJsonDocument>

using namespace vx;

namespace {

// Expected values need the trailing Z, otherwise Qt would read them in the local zone of the
// machine running the test.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Comparing parsed objects keeps key order and spacing out of the result. Text that is not a JSON
// object gives an empty one.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Keeps order and duplicates, so a comparison also notices a reordered or repeated entry.
QList<qint64> idsOf(const QList<ConfiguredNotification> &items)
{
    QList<qint64> ids;
    for (const ConfiguredNotification &item : items)
        ids << item.id;
    return ids;
}

} // namespace

// When configured notifications show and which of them may show at all.
class TestNotificationPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delayedTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("launch");
        QTest::addColumn<int>("delay"); // -1: not a number
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QDateTime>("expected");

        // Elapsed units ignore the zone's clock changes.
        QTest::newRow("hours in capitals over the spring change") << QByteArray("Europe/Berlin")
            << utc("2026-03-29T00:30:00Z") << 2 << "HOURS" << utc("2026-03-29T02:30:00Z");
        QTest::newRow("minutes") << QByteArray("Europe/Berlin") << utc("2026-03-29T00:30:00Z") << 90 << "Min"
                                 << utc("2026-03-29T02:00:00Z");
        QTest::newRow("seconds") << QByteArray("UTC") << utc("2026-01-01T00:00:00Z") << 45 << "s"
                                 << utc("2026-01-01T00:00:45Z");
        // Days keep the launch's wall-clock time in the zone.
        QTest::newRow("days over the spring change in Berlin") << QByteArray("Europe/Berlin")
            << utc("2026-03-28T09:00:00Z") << 2 << "days" << utc("2026-03-30T08:00:00Z");
        // Here 11:00 local time moves from UTC+2 to UTC+1, giving 49 hours. The blank unit counts
        // as days.
        QTest::newRow("days over the autumn change in Berlin") << QByteArray("Europe/Berlin")
            << utc("2026-10-24T09:00:00Z") << 2 << "" << utc("2026-10-26T10:00:00Z");
        QTest::newRow("a day over the spring change in New York") << QByteArray("America/New_York")
            << utc("2026-03-07T15:00:00Z") << 1 << "day" << utc("2026-03-08T14:00:00Z");
        // In the southern hemisphere the clocks go back in April: 11:00 in Sydney is 00:00 UTC
        // before the change and 01:00 UTC after it.
        QTest::newRow("a day over the autumn change in Sydney") << QByteArray("Australia/Sydney")
            << utc("2026-04-04T00:00:00Z") << 1 << "d" << utc("2026-04-05T01:00:00Z");
        QTest::newRow("days in a zone without changes") << QByteArray("Asia/Shanghai")
            << utc("2026-03-28T09:00:00Z") << 2 << "days" << utc("2026-03-30T09:00:00Z");
        QTest::newRow("the same launch in UTC") << QByteArray("UTC") << utc("2026-03-28T09:00:00Z") << 2 << "days"
                                                << utc("2026-03-30T09:00:00Z");
        // 02:30 does not exist on 29 March in Berlin: it shows when the clock has moved on.
        QTest::newRow("a wall-clock time the change skips") << QByteArray("Europe/Berlin")
            << utc("2026-03-28T01:30:00Z") << 1 << "days" << utc("2026-03-29T01:30:00Z");
        // Seven days from 25 March keep 10:00 local time and cross the spring change, hence 08:00
        // UTC.
        QTest::newRow("no number counts as seven days") << QByteArray("Europe/Berlin")
            << utc("2026-03-25T09:00:00Z") << -1 << "days" << utc("2026-04-01T08:00:00Z");
    }

    void delayedTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, launch);
        QFETCH(int, delay);
        QFETCH(QString, unit);
        QFETCH(QDateTime, expected);
        const QTimeZone tz(zone);
        // Zone data comes from the system or from Qt's build; a missing zone should fail here and
        // not as a puzzling time difference.
        QVERIFY(tz.isValid());
        // A test column cannot leave an int out, so -1 stands for the missing number.
        const std::optional<int> delayTime = delay < 0 ? std::nullopt : std::optional<int>(delay);
        QCOMPARE(delayedNotificationTime(launch, delayTime, unit, tz), expected);
    }

    void windowTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("expected"); // invalid: does not parse

        // Digits alone are milliseconds since the epoch; the zone plays no part.
        QTest::newRow("milliseconds") << "1767225600000" << QByteArray("Europe/Berlin") << utc("2026-01-01T00:00:00Z");
        QTest::newRow("with Z") << "2026-01-01T00:00:00Z" << QByteArray("Asia/Shanghai") << utc("2026-01-01T00:00:00Z");
        // An offset in the text wins over the zone passed in: 12:00 at +08:00 is 04:00 UTC,
        // whatever Berlin's clock says.
        QTest::newRow("with an offset") << "2026-07-01T12:00:00+08:00" << QByteArray("Europe/Berlin")
                                        << utc("2026-07-01T04:00:00Z");
        // Without Z or an offset the time is read in the given zone, with the offset valid on that
        // date: two hours in July, one in the January row below.
        QTest::newRow("local summer time, blank separator") << "2026-07-01 12:00:00" << QByteArray("Europe/Berlin")
                                                            << utc("2026-07-01T10:00:00Z");
        QTest::newRow("local winter time") << "2026-01-15T12:00:00" << QByteArray("Europe/Berlin")
                                           << utc("2026-01-15T11:00:00Z");
        QTest::newRow("local in New York") << "2026-01-15T12:00:00" << QByteArray("America/New_York")
                                           << utc("2026-01-15T17:00:00Z");
        QTest::newRow("no date") << "next week" << QByteArray("UTC") << QDateTime();
    }

    void windowTime()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = parseNotificationTime(QJsonValue(text), QTimeZone(zone));
        // The invalid date in the last row means that no value may come back, so presence is
        // compared before the value.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("storedBefore");
        QTest::addColumn<QString>("userType");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<QString>("storedAfter");

        // Computed by the same function the filter is expected to use, so the row checks that text
        // ids are converted, not which number results.
        const qint64 promo = numericIdFromString(QStringLiteral("promo-a"));

        QTest::newRow("immediate and delayed are recorded")
            << R"([{"id":1,"title":"a"},{"id":"2","delay_time":"3"}])" << "{}" << "free" << QList<qint64>{1, 2}
            << R"({"1":false,"2":true})";
        // The mark false suppresses an immediate entry; the mark true in the next row does not
        // suppress a delayed one, as its time must be planned afresh on later runs.
        QTest::newRow("an immediate one shows once") << R"([{"id":1}])" << R"({"1":false})" << "free"
                                                     << QList<qint64>{} << R"({"1":false})";
        QTest::newRow("a delayed one is planned again") << R"([{"id":2,"delay_time":"1"}])" << R"({"2":true})"
                                                        << "free" << QList<qint64>{2} << R"({"2":true})";
        // A disabled entry is left out without being recorded, so it can still show once it is
        // enabled.
        QTest::newRow("disabled in any case") << R"([{"id":1,"disabled":"On"},{"id":2,"disabled":"TRUE"}])" << "{}"
                                              << "free" << QList<qint64>{} << "{}";
        // Removing deletes the mark of this id alone; id 9, which the list does not mention, keeps
        // its own. With the mark gone, the next row's immediate entry is new again.
        QTest::newRow("remove forgets the state") << R"([{"id":1,"disabled":"remove"}])" << R"({"1":false,"9":true})"
                                                  << "free" << QList<qint64>{} << R"({"9":true})";
        QTest::newRow("enabled after remove shows again") << R"([{"id":1}])" << R"({"9":true})" << "free"
                                                          << QList<qint64>{1} << R"({"1":false,"9":true})";
        // Both limits shut the entry out, and neither leaves a mark. This row and the next need an
        // app version from 1.0.0 up to 99.0.0.
        QTest::newRow("outside the versions") << R"([{"id":1,"max_version":"0.0.1"},{"id":2,"min_version":"99.0.0"}])"
                                              << "{}" << "free" << QList<qint64>{} << "{}";
        QTest::newRow("inside the versions") << R"([{"id":1,"min_version":"1.0.0","max_version":"99.0.0"}])" << "{}"
                                             << "free" << QList<qint64>{1} << R"({"1":false})";
        QTest::newRow("include loggedin, guest") << R"([{"id":1,"include":"loggedin"}])" << "{}" << "guest"
                                                 << QList<qint64>{} << "{}";
        QTest::newRow("include loggedin, signed in") << R"([{"id":1,"include":"loggedin"}])" << "{}" << "vip"
                                                     << QList<qint64>{1} << R"({"1":false})";
        // One match in the list is enough; include and exclude take a single word or an array.
        QTest::newRow("include one of a list") << R"([{"id":1,"include":["vip","free"]}])" << "{}" << "free"
                                               << QList<qint64>{1} << R"({"1":false})";
        // Holds only where the tests run on macOS, since the filter compares the word with the
        // current platform.
        QTest::newRow("exclude this platform") << R"([{"id":1,"exclude":"macos"}])" << "{}" << "free"
                                               << QList<qint64>{} << "{}";
        QTest::newRow("exclude another type") << R"([{"id":1,"exclude":["vip"]}])" << "{}" << "free"
                                              << QList<qint64>{1} << R"({"1":false})";
        // The end is given as a JSON number and means 1 June 2026, 00:00 UTC; a row below gives an
        // end as text. Both forms are accepted.
        QTest::newRow("inside the time window")
            << R"([{"id":1,"start_time":"2026-05-01T00:00:00Z","end_time":1780272000000}])" << "{}" << "free"
            << QList<qint64>{1} << R"({"1":false})";
        QTest::newRow("before the start") << R"([{"id":1,"start_time":"2026-06-01T00:00:00Z"}])" << "{}" << "free"
                                          << QList<qint64>{} << "{}";
        QTest::newRow("after the end") << R"([{"id":1,"end_time":"1767225600000"}])" << "{}" << "free"
                                       << QList<qint64>{} << "{}";
        // A limit that is present but unreadable withholds the entry; it is not treated as if
        // there were no limit.
        QTest::newRow("a start that does not read") << R"([{"id":1,"start_time":"soon"}])" << "{}" << "free"
                                                    << QList<qint64>{} << "{}";
        QTest::newRow("a text id") << R"([{"id":"promo-a"}])" << "{}" << "free" << QList<qint64>{promo}
                                   << QStringLiteral(R"({"%1":false})").arg(promo);
    }

    void filter()
    {
        QFETCH(QString, list);
        QFETCH(QString, storedBefore);
        QFETCH(QString, userType);
        QFETCH(QList<qint64>, ids);
        QFETCH(QString, storedAfter);

        NotificationFilterContext context;
        context.now = utc("2026-05-15T12:00:00Z");
        context.zone = QTimeZone("Europe/Berlin");
        context.userType = userType;
        // Passed by reference and rewritten by the filter, so it holds the state before the call
        // and the state after it.
        QJsonObject stored = object(storedBefore.toUtf8().constData());
        const QList<ConfiguredNotification> items = filterNotificationList(list, stored, context);
        QCOMPARE(idsOf(items), ids);
        QCOMPARE(stored, object(storedAfter.toUtf8().constData()));
    }

    void delayedEntryFields()
    {
        NotificationFilterContext context;
        context.now = utc("2026-05-15T12:00:00Z");
        context.userType = QStringLiteral("free");
        QJsonObject stored;
        const auto items = filterNotificationList(
            R"([{"id":4,"title":"T","payload":"B","url":"store","delay_time":"soon"},{"id":5,"delay_time":"2","delay_unit":"h"}])",
            stored, context);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].title, QStringLiteral("T"));
        QCOMPARE(items[0].body, QStringLiteral("B"));
        QCOMPARE(items[0].url, QStringLiteral("store"));
        QVERIFY(items[0].delayed);
        // The word "soon" still makes the entry delayed but leaves the number unset, which
        // delayedNotificationTime counts as seven days. The missing unit is filled in as "days".
        QVERIFY(!items[0].delayTime.has_value());
        QCOMPARE(items[0].delayUnit, QStringLiteral("days"));
        QCOMPARE(items[1].delayTime, std::optional<int>(2));
        QCOMPARE(items[1].delayUnit, QStringLiteral("h"));
    }

    void unreadableListChangesNothing_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("no JSON") << "[{";
        QTest::newRow("an object") << R"({"id":1})";
        // Entry 1 is valid, but a delay must be text, so the list as a whole is rejected. The
        // state must not gain a mark for entry 1, or that entry would be suppressed later without
        // having been shown.
        QTest::newRow("a delay that is a number") << R"([{"id":1},{"id":2,"delay_time":3}])";
    }

    void unreadableListChangesNothing()
    {
        QFETCH(QString, list);
        NotificationFilterContext context;
        context.now = utc("2026-05-15T12:00:00Z");
        QJsonObject stored = object(R"({"9":true})");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, filterNotificationList(list, stored, context));
        QCOMPARE(stored, object(R"({"9":true})"));
    }

    void plan_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("launch");
        QTest::addColumn<QList<QDateTime>>("times");

        const QDateTime launch = utc("2026-05-15T12:00:00Z");
        // Items: immediate 1, delayed 2 (2 hours), immediate 3, delayed 4 (1 hour).
        QTest::newRow("right after the launch") << launch.addSecs(3) << launch
            << QList<QDateTime>{launch.addSecs(35), launch.addSecs(2 * 3600), launch.addSecs(40), launch.addSecs(3600)};
        // Ninety minutes in, launch plus 35 seconds is past, so the immediate entries start five
        // seconds from now. The one-hour entry has also passed and is dropped, while the two-hour
        // one keeps its time.
        QTest::newRow("long after the launch") << launch.addSecs(5400) << launch
            << QList<QDateTime>{launch.addSecs(5405), launch.addSecs(2 * 3600), launch.addSecs(5410)};
    }

    void plan()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, launch);
        QFETCH(QList<QDateTime>, times);

        // Starts with default entries; those not marked as delayed below count as immediate.
        QList<ConfiguredNotification> items(4);
        items[0].id = 1;
        items[1].id = 2;
        items[1].delayed = true;
        items[1].delayTime = 2;
        items[1].delayUnit = QStringLiteral("hours");
        items[2].id = 3;
        items[3].id = 4;
        items[3].delayed = true;
        items[3].delayTime = 1;
        items[3].delayUnit = QStringLiteral("hour");

        QList<QDateTime> planned;
        for (const PlannedNotification &p : planNotifications(items, now, launch, QTimeZone("Europe/Berlin")))
            planned << p.at;
        QCOMPARE(planned, times);
    }
};

// The included moc output must come after the class, because Q_OBJECT is used in a source file
// here and not in a header.
VX_TEST_MAIN(TestNotificationPlan)
#include "tst_notification_plan.moc"
