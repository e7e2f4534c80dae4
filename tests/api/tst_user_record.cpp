/*
 * Checks how a user record is filled from three JSON sources, API data, guest data and stored
 * JSON, and how it is written back as stored JSON. Most tests feed small JSON texts from data rows
 * to one reader and compare the resulting fields; the round-trip tests pass the writer's output
 * back to the stored reader. The readers differ in their rules for missing values and for dates
 * without a zone, so each has its own cases.
 */
#include "support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

#include "api/user.h"

using namespace vx;

namespace {

QJsonObject json(const char *text)
{
    // Text that does not parse gives an empty object and no error, so a typing slip in a test's
    // JSON would look like missing fields.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QSet<QString> roleSet(const User &user)
{
    // Roles are compared as a set: neither their order nor repeated entries matter to these tests.
    return QSet<QString>(user.roles.begin(), user.roles.end());
}

} // namespace

class TestUserRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void apiDataPoints_data()
    {
        QTest::addColumn<QString>("score");
        QTest::addColumn<qint64>("points");
        // Points are the score divided by ten with the fraction dropped, so 125 gives 12. Rounding
        // down would turn the -15 below into -2 instead of -1.
        QTest::newRow("positive") << QStringLiteral("\"score\":125") << qint64(12);
        QTest::newRow("negative truncates toward zero") << QStringLiteral("\"score\":-15") << qint64(-1);
        QTest::newRow("text") << QStringLiteral("\"score\":\"99\"") << qint64(9);
        QTest::newRow("missing") << QStringLiteral("\"uid\":\"1\"") << qint64(0);
        QTest::newRow("unparsable") << QStringLiteral("\"score\":\"lots\"") << qint64(0);
        // Beyond the integer range the points stop at its ends.
        QTest::newRow("huge") << QStringLiteral("\"score\":1e52") << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative") << QStringLiteral("\"score\":\"-1e52\"") << std::numeric_limits<qint64>::min();
        // A tenth of this is 9223372036854775808, one more than the largest qint64, so it is the
        // nearest case that has to be held at the limit.
        QTest::newRow("just beyond") << QStringLiteral("\"score\":\"92233720368547758080\"")
                                     << std::numeric_limits<qint64>::max();
        // 1e400 does not fit a double at all, so it counts as unparsable and gives 0, while 1e52
        // can be read and is held at the limit.
        QTest::newRow("too large for a number") << QStringLiteral("\"score\":\"1e400\"") << qint64(0);
    }

    void apiDataPoints()
    {
        QFETCH(QString, score);
        const User user = userFromApiData(json(("{\"user\":{" + score + ",\"initime\":\"2024-05-01 08:00:00\"}}").toUtf8()));
        QTEST(user.point, "points");
        // The reading went on past the points.
        QVERIFY(user.init.has_value());
        // The points also survive a trip through stored JSON. The rows at both ends of the range
        // would show a rounding if they passed through a double on the way.
        QCOMPARE(userFromStoredJson(userToJson(user).toJsonObject()).point, user.point);
    }

    void apiDataFlow_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<double>("flow");
        // A flow without a value means unlimited. The 0.0 in such rows is a filler that
        // apiDataFlow does not compare.
        QTest::newRow("infinite wins over allflow") << QStringLiteral("{\"flow_infinite\":\"true\",\"allflow\":1024}") << true << 0.0;
        QTest::newRow("finite") << QStringLiteral("{\"flow_infinite\":\"false\",\"allflow\":1024}") << false << 1024.0;
        QTest::newRow("boolean true") << QStringLiteral("{\"flow_infinite\":true,\"allflow\":5}") << true << 0.0;
        // Without flow_infinite the flow is finite, and an allflow that cannot be read counts as
        // 0, not as unlimited.
        QTest::newRow("bad allflow") << QStringLiteral("{\"allflow\":\"x\"}") << false << 0.0;
    }

    void apiDataFlow()
    {
        QFETCH(QString, user);
        QFETCH(bool, unlimited);
        QFETCH(double, flow);
        const User u = userFromApiData(json(("{\"user\":" + user + "}").toUtf8()));
        QCOMPARE(!u.flow.has_value(), unlimited);
        if (!unlimited)
            QCOMPARE(*u.flow, flow);
    }

    void apiDataFields()
    {
        const User u = userFromApiData(json(R"({"token":{"token":"tk1"},
            "user":{"app":"pirn","uid":42,"oid":"o7","name":"Dana","email":"d@example.com",
                    "access":{"type":"vip"},"roles":"Admin, Tester","endtime":"2024-05-01 08:00:00",
                    "initime":"2024-01-01T00:00:00Z"},
            "tokens":[{"tid":"1"},{"tid":"2"}]})"));
        QCOMPARE(u.token, QStringLiteral("tk1"));
        // The uid arrives as the number 42 and is kept as text.
        QCOMPARE(u.uid, QStringLiteral("42"));
        QCOMPARE(u.oid, QStringLiteral("o7"));
        QCOMPARE(u.email, QStringLiteral("d@example.com"));
        // The user object is there but has no phone, which gives the text "null". Without a user
        // object the field has no value at all, as apiDataContactsWithoutUser checks, so code that
        // shows a phone has to handle both.
        QCOMPARE(u.phone, QStringLiteral("null"));
        QCOMPARE(u.type, QStringLiteral("vip"));
        // The text "Admin, Tester" is split at the comma, trimmed and put in lower case.
        QCOMPARE(roleSet(u), (QSet<QString>{QStringLiteral("admin"), QStringLiteral("tester")}));
        QVERIFY(u.endTime.has_value());
        QCOMPARE(u.endTime->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(u.init->toUTC(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(u.tokens.size(), 2);
    }

    void serverTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The valid rows all name the same instant, so one expected value serves them: 16:00 at
        // +08:00 is 08:00 UTC.
        QTest::newRow("space, no zone is UTC") << "2024-05-01 08:00:00" << true;
        QTest::newRow("T and Z") << "2024-05-01T08:00:00Z" << true;
        QTest::newRow("offset") << "2024-05-01T16:00:00+08:00" << true;
        QTest::newRow("milliseconds") << "2024-05-01 08:00:00.000" << true;
        QTest::newRow("words") << "soon" << false;
        QTest::newRow("empty") << "" << false;
    }

    void serverTimes()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QJsonObject user{{"endtime", text}};
        const User u = userFromApiData(QJsonObject{{"user", user}});
        // A text that is no date leaves the field without a value instead of holding an invalid
        // date.
        QCOMPARE(u.endTime.has_value(), valid);
        if (valid)
            QCOMPARE(u.endTime->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
    }

    void apiDataContactsWithoutUser()
    {
        const User u = userFromApiData(json(R"({"token":{"token":"t"}})"));
        QVERIFY(!u.email.has_value());
        QVERIFY(!u.phone.has_value());
        QCOMPARE(u.type, QStringLiteral("free"));
    }

    // A value of the wrong shape stops the filling: that field and the later ones keep defaults.
    void apiDataBadShapes_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("tokens");
        // The token is read first, so its wrong shape also keeps the well-formed "vip" from being
        // taken.
        QTest::newRow("token is text") << QStringLiteral(R"({"token":"abc","user":{"access":{"type":"vip"}}})")
                                       << QString() << QStringLiteral("free") << 0;
        QTest::newRow("user is a list") << QStringLiteral(R"({"token":{"token":"t"},"user":[1]})")
                                        << QStringLiteral("t") << QStringLiteral("free") << 0;
        // The token was already stored when the text in access stopped the filling, so it stays,
        // while the valid tokens list after it is not read.
        QTest::newRow("access is text") << QStringLiteral(R"({"token":{"token":"t"},"user":{"access":"vip"},"tokens":[{}]})")
                                        << QStringLiteral("t") << QStringLiteral("free") << 0;
        // Here the stop comes last: the type has been set by then, and only the list stays empty.
        QTest::newRow("tokens not maps") << QStringLiteral(R"({"token":{"token":"t"},"user":{"access":{"type":"vip"}},"tokens":[1]})")
                                         << QStringLiteral("t") << QStringLiteral("vip") << 0;
    }

    void apiDataBadShapes()
    {
        QFETCH(QString, data);
        const User u = userFromApiData(json(data.toUtf8()));
        QTEST(u.token, "token");
        QTEST(u.type, "type");
        QTEST(int(u.tokens.size()), "tokens");
        QCOMPARE(u.point, qint64(0));
    }

    void guestData_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("flow");
        QTest::addColumn<bool>("hasEnd");
        // Identity comes from the guest's token object, while type, end and flow come from its
        // access object. The flow is sent as text and must be read as a number.
        QTest::newRow("full") << QStringLiteral(R"({"guest":{"token":{"token":"g1","app":"pirn","uid":"9","created":"2024-05-01 00:00:00","roles":"Guest"},
                                  "access":{"oid":"o1","type":"regular","end":"2030-01-01 00:00:00","flow":"2048"}}})")
                              << QStringLiteral("g1") << QStringLiteral("regular") << 2048.0 << true;
        QTest::newRow("no access") << QStringLiteral(R"({"guest":{"token":{"token":"g2"}}})")
                                   << QStringLiteral("g2") << QStringLiteral("free") << 0.0 << false;
        QTest::newRow("guest is text") << QStringLiteral(R"({"guest":"x"})")
                                       << QString() << QStringLiteral("free") << 0.0 << false;
    }

    void guestData()
    {
        QFETCH(QString, data);
        const User u = userFromGuestData(json(data.toUtf8()));
        QTEST(u.token, "token");
        QTEST(u.type, "type");
        // A guest's flow has a value in each row, even where access is missing: it falls back to
        // 0, which means nothing left and not unlimited.
        QVERIFY(u.flow.has_value());
        QTEST(*u.flow, "flow");
        QTEST(u.endTime.has_value(), "hasEnd");
        // Guest data has no contact details, and these fields stay without a value instead of
        // taking the text "null".
        QVERIFY(!u.name && !u.email && !u.phone);
    }

    void storedJson_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("point");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<QStringList>("roles");
        QTest::newRow("number point") << QStringLiteral(R"({"point":12,"flow":10,"roles":["a"]})") << qint64(12) << false << QStringList{"a"};
        QTest::newRow("text point") << QStringLiteral(R"({"point":"7","flow":10})") << qint64(7) << false << QStringList{};
        // A text with a fraction is rejected as a whole and gives 0; it is not cut to 1.
        QTest::newRow("fraction point") << QStringLiteral(R"({"point":"1.5","flow":10})") << qint64(0) << false << QStringList{};
        // In stored JSON a null or absent flow means unlimited. This matches the writer, which
        // stores an unlimited flow as null, so a record without the key reads as unlimited too.
        QTest::newRow("null flow is unlimited") << QStringLiteral(R"({"flow":null})") << qint64(0) << true << QStringList{};
        QTest::newRow("missing flow is unlimited") << QStringLiteral(R"({})") << qint64(0) << true << QStringList{};
        // Roles may be stored as a list or as text joined by commas, and both forms must load.
        QTest::newRow("roles as text") << QStringLiteral(R"({"flow":1,"roles":"a,b"})") << qint64(0) << false << QStringList{"a", "b"};
    }

    void storedJson()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, roles);
        const User u = userFromStoredJson(json(stored.toUtf8()));
        QTEST(u.point, "point");
        QTEST(!u.flow.has_value(), "unlimited");
        QCOMPARE(roleSet(u), QSet<QString>(roles.begin(), roles.end()));
    }

    void storedTokenMustBeText()
    {
        const User u = userFromStoredJson(json(R"({"token":5,"type":"vip"})"));
        // The number stops the filling at the token, so "vip" is not read and the type keeps its
        // default.
        QCOMPARE(u.token, QString());
        QCOMPARE(u.type, QStringLiteral("free"));
    }

    void writerKeyOrder()
    {
        User user;
        user.token = QStringLiteral("t");
        const QString text = userToJson(user).toJsonText();
        // The text is compared, not the parsed object, because parsing would hide a change in key
        // order. It also fixes what a fresh record holds: type "free", flow 0 and not null, and a
        // data object that reports a failure with no data.
        QCOMPARE(text, QStringLiteral(
            R"({"data":{"reason":"no data","status":"fail","timestamp":0},"token":"t","tokens":[],)"
            R"("app":null,"uid":null,"oid":null,"name":null,"email":null,"phone":null,"type":"free",)"
            R"("roles":[],"point":0,"endTime":null,"flow":0,"init":null})"));
    }

    void dateTextForm()
    {
        User user;
        // The time is given in local form on purpose: the writer must convert it to UTC and write
        // milliseconds and the "Z".
        user.endTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC).toLocalTime();
        QCOMPARE(userToJson(user).value(QStringLiteral("endTime")).toString(),
                 QStringLiteral("2024-05-01 08:00:00.000Z"));
    }

    void roundTripThroughStoredJson()
    {
        const User original = userFromApiData(json(R"({"status":"ok","token":{"token":"tk"},
            "user":{"app":"pirn","uid":"5","oid":"o","name":"n","email":"e@x.org","phone":"8613800000000",
                    "access":{"type":"vip"},"roles":"admin","score":250,"endtime":"2031-02-03 04:05:06.789",
                    "flow_infinite":"true","initime":"2024-01-01 00:00:00"},"tokens":[{"tid":"a"}]})"));
        const QString text = userToJson(original).toJsonText();
        const User back = userFromStoredJson(QJsonDocument::fromJson(text.toUtf8()).object());
        // Comparing the two written texts covers each field the writer emits, so one that the
        // stored reader drops or alters shows up here.
        QCOMPARE(userToJson(back).toJsonText(), text);
        QCOMPARE(back.endTime, original.endTime);
        // The end time has 789 milliseconds, which a date text cut to whole seconds would lose.
        QCOMPARE(back.endTime->toMSecsSinceEpoch(), original.endTime->toMSecsSinceEpoch());
        QVERIFY(!back.flow.has_value());
        // The score of 250 became 25 points on the first reading. The stored reader must take that
        // number as it is, since dividing again would give 2.
        QCOMPARE(back.point, qint64(25));
    }

    // A stored date text without a zone is local time; with a zone it is converted.
    void storedDatesUnderAnotherZone()
    {
        // The zone belongs to the whole process, and tzset makes the C library read the changed
        // variable. A zone away from UTC is needed, because under UTC the local and the UTC
        // reading would give the same result.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        const User u = userFromStoredJson(json(R"({"endTime":"2024-05-01 08:00:00.000Z","init":"2024-05-01 08:00:00.000"})"));
        QCOMPARE(u.endTime->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
        // 08:00 without a zone is Shanghai time, eight hours ahead of UTC, hence midnight UTC.
        QCOMPARE(u.init->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
        // A server time without a zone is UTC whatever the local zone.
        const User s = userFromApiData(json(R"({"user":{"endtime":"2024-05-01 08:00:00"}})"));
        QCOMPARE(s.endTime->toUTC(), QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
        // The variable is removed and read again so that later tests run in the system's own zone.
        qunsetenv("TZ");
        tzset();
    }
};

VX_TEST_MAIN(TestUserRecord)
#include "tst_user_record.moc"
