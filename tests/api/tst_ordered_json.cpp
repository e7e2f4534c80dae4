/*
 * Checks reading a JSON object in the order its keys were written, which QJsonObject would lose by
 * sorting them. jsonObjectMembers gives decoded keys with the raw text of each value, while
 * OrderedJson gives decoded values and can write them back. Both return no value unless the text
 * is one complete object.
 */
#include "support/test_main.h"

#include "api/ordered_json.h"

#include <QJsonArray>

using namespace vx;

// Reading a JSON object with the order its keys were written in.
class OrderedJsonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void membersInWrittenOrder_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("values");
        // The values stay as written: the nested object keeps y before b.
        QTest::newRow("not sorted") << QByteArray(R"({"z":1,"a":[1,{"k":2}],"m":{"y":1,"b":2}})")
                                    << QStringList{"z", "a", "m"}
                                    << QStringList{"1", R"([1,{"k":2}])", R"({"y":1,"b":2})"};
        QTest::newRow("spaces and line breaks") << QByteArray("\n { \"b\" :\ttrue ,\r\n \"a\" : null }\n")
                                                << QStringList{"b", "a"} << QStringList{"true", "null"};
        // Braces, commas and escaped quotes inside a text must not end a value; the key loses its
        // escape, the value keeps it.
        QTest::newRow("brackets and quotes inside texts")
            << QByteArray("{\"q\\\"}\":\"a,}]\\\"\\\\\",\"c\":\"{[\",\"n\":-1.5e3}")
            << QStringList{"q\"}", "c", "n"} << QStringList{"\"a,}]\\\"\\\\\"", "\"{[\"", "-1.5e3"};
        QTest::newRow("escaped key") << QByteArray(R"({"\u00e9t\u00e9":1})") << QStringList{"été"} << QStringList{"1"};
        QTest::newRow("empty") << QByteArray("{ }") << QStringList{} << QStringList{};
    }

    void membersInWrittenOrder()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, values);
        const auto members = jsonObjectMembers(text);
        QVERIFY(members.has_value());
        QStringList gotKeys;
        QStringList gotValues;
        for (const auto &[key, value] : *members) {
            gotKeys << key;
            gotValues << QString::fromUtf8(value);
        }
        QCOMPARE(gotKeys, keys);
        QCOMPARE(gotValues, values);
    }

    void notAnObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("cut short") << QByteArray(R"({"a":1,"b":)");
        // A complete object followed by more text is refused as a whole, not read up to the brace.
        QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
        QTest::newRow("empty") << QByteArray();
    }

    void notAnObject()
    {
        QFETCH(QByteArray, text);
        // Both readers must refuse the same texts.
        QVERIFY(!jsonObjectMembers(text).has_value());
        QVERIFY(!OrderedJson::fromJson(text).has_value());
    }

    void decodedValuesKeepTheOrder()
    {
        const auto json = OrderedJson::fromJson(R"({"vip":[{"n":1}],"free":"x","a":{"k":true},"vip":[{"n":2}]})");
        QVERIFY(json.has_value());
        // A repeated key keeps its first place and takes the later value.
        QCOMPARE(json->keys(), (QStringList{"vip", "free", "a"}));
        QCOMPARE(json->value("vip"), QJsonValue(QJsonArray{QJsonObject{{"n", 2}}}));
        QCOMPARE(json->value("a"), QJsonValue(QJsonObject{{"k", true}}));
        // Written without spaces, with the repeated key appearing once.
        QCOMPARE(json->toJsonText(), QStringLiteral(R"({"vip":[{"n":2}],"free":"x","a":{"k":true}})"));
    }
};

VX_TEST_MAIN(OrderedJsonTest)
#include "tst_ordered_json.moc"
