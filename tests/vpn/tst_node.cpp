/*
 * Checks how a node is read from loosely typed JSON, written back and compared. Most tests pass
 * raw JSON text through parse() to nodeFromJson(), which settles types, fallbacks and defaults
 * once, at reading. The field table then picks one member by its JSON name and compares it as a
 * QVariant, so a single test body serves texts, numbers and booleans. The round trips rely on the
 * same settling: a node that was read once must not change when written and read again.
 */
#include "support/test_main.h"

#include "vpn/node.h"

#include <QJsonDocument>

using namespace vx;

namespace {

// Text that does not parse, or is not an object, gives an empty object. A typo in a row's JSON
// therefore looks like a node with no fields, not like a parse error.
QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// No value becomes an invalid QVariant, which keeps it apart from a text that is present but
// empty.
QVariant text(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// One field of a node by its JSON name; none is an invalid QVariant.
QVariant field(const Node &node, const QString &name)
{
    if (name == "type") return text(node.type);
    if (name == "id") return text(node.id);
    if (name == "name") return text(node.name);
    if (name == "host") return text(node.host);
    if (name == "ip") return text(node.ip);
    if (name == "status_ip") return text(node.status_ip);
    if (name == "port") return text(node.port);
    if (name == "region") return text(node.region);
    if (name == "provider") return text(node.provider);
    // This field and the two flags below have no "none" state; when missing they read as 0 or
    // false.
    if (name == "max_online") return QVariant(node.max_online);
    if (name == "tls_mode") return text(node.tls_mode);
    if (name == "dns_protocol") return text(node.dns_protocol);
    if (name == "ipv6_enable") return QVariant(node.ipv6_enable);
    if (name == "disable") return QVariant(node.disable);
    if (name == "status") return text(node.status);
    if (name == "ms") return node.ms ? QVariant(*node.ms) : QVariant();
    // Ends the program, so a mistyped field name in a row cannot pass as a missing value. It does
    // not return, which is why no return follows.
    qFatal("unknown field %s", qPrintable(name));
}

// Fills all sixteen fields, so the writer tests cover each key. The quotes in the name force
// escaping, and the ms value is too large for 32 bits.
Node sampleNode()
{
    Node node;
    node.type = "vip";
    node.id = "7";
    node.name = "Tokyo \"1\"";
    node.host = "node1.test";
    node.ip = "10.0.0.1";
    node.status_ip = "10.8.0.1";
    node.port = "443";
    node.region = "JP_tokyo";
    node.provider = "acme";
    node.max_online = 120;
    node.tls_mode = "1";
    node.dns_protocol = "doh";
    node.ipv6_enable = true;
    node.disable = false;
    node.status = "online";
    node.ms = 1765860000123;
    return node;
}

} // namespace

class TestNode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        const QVariant none;
        // "mode" wins over "type" when both are present, but a null counts as missing:
        // {"mode":null,"type":"regular"} reads as "regular".
        QTest::newRow("mode over type") << QByteArray(R"({"mode":"vip","type":"free"})") << "type" << QVariant("vip");
        QTest::newRow("type alone") << QByteArray(R"({"type":"free"})") << "type" << QVariant("free");
        QTest::newRow("null mode falls back to type") << QByteArray(R"({"mode":null,"type":"regular"})") << "type" << QVariant("regular");
        QTest::newRow("no type") << QByteArray(R"({})") << "type" << none;
        QTest::newRow("null counts as missing") << QByteArray(R"({"name":null})") << "name" << none;
        // Text fields also accept numbers and booleans and keep them as text, so 17 becomes "17"
        // and true becomes "true".
        QTest::newRow("number id as text") << QByteArray(R"({"id":17})") << "id" << QVariant("17");
        QTest::newRow("number port as text") << QByteArray(R"({"port":8443})") << "port" << QVariant("8443");
        QTest::newRow("boolean as text") << QByteArray(R"({"provider":true})") << "provider" << QVariant("true");
        // status_ip takes the value of ip when it is missing, null or empty. A status_ip of its
        // own is kept, and with neither present it stays none.
        QTest::newRow("status_ip missing") << QByteArray(R"({"ip":"1.2.3.4"})") << "status_ip" << QVariant("1.2.3.4");
        QTest::newRow("status_ip null") << QByteArray(R"({"ip":"1.2.3.4","status_ip":null})") << "status_ip" << QVariant("1.2.3.4");
        QTest::newRow("status_ip empty") << QByteArray(R"({"ip":"1.2.3.4","status_ip":""})") << "status_ip" << QVariant("1.2.3.4");
        QTest::newRow("status_ip without ip") << QByteArray(R"({"status_ip":"10.8.0.1"})") << "status_ip" << QVariant("10.8.0.1");
        QTest::newRow("status_ip and ip missing") << QByteArray(R"({})") << "status_ip" << none;
        // Fractions are cut toward zero: "12.7" gives 12 and "-3.9" gives -3, not -4. Text that is
        // no number gives 0. "nan" needs its own row because number parsers accept it, while
        // converting it to an integer has no defined result in C++.
        QTest::newRow("max_online fraction text") << QByteArray(R"({"max_online":"12.7"})") << "max_online" << QVariant(qint64(12));
        QTest::newRow("max_online negative fraction") << QByteArray(R"({"max_online":"-3.9"})") << "max_online" << QVariant(qint64(-3));
        QTest::newRow("max_online word") << QByteArray(R"({"max_online":"abc"})") << "max_online" << QVariant(qint64(0));
        QTest::newRow("max_online nan") << QByteArray(R"({"max_online":"nan"})") << "max_online" << QVariant(qint64(0));
        QTest::newRow("max_online missing") << QByteArray(R"({})") << "max_online" << QVariant(qint64(0));
        QTest::newRow("max_online number") << QByteArray(R"({"max_online":30})") << "max_online" << QVariant(qint64(30));
        // Only the boolean true or the exact text "true" switches this on. The number 1, "1",
        // "yes" and "TRUE" all read as false.
        QTest::newRow("ipv6 boolean true") << QByteArray(R"({"ipv6_enable":true})") << "ipv6_enable" << QVariant(true);
        QTest::newRow("ipv6 text true") << QByteArray(R"({"ipv6_enable":"true"})") << "ipv6_enable" << QVariant(true);
        QTest::newRow("ipv6 text 1") << QByteArray(R"({"ipv6_enable":"1"})") << "ipv6_enable" << QVariant(false);
        QTest::newRow("ipv6 number 1") << QByteArray(R"({"ipv6_enable":1})") << "ipv6_enable" << QVariant(false);
        QTest::newRow("ipv6 yes") << QByteArray(R"({"ipv6_enable":"yes"})") << "ipv6_enable" << QVariant(false);
        QTest::newRow("ipv6 TRUE") << QByteArray(R"({"ipv6_enable":"TRUE"})") << "ipv6_enable" << QVariant(false);
        // Two sources can disable a node: its own flag or the status "offline". Either is enough,
        // so "disable":"false" with an offline status still gives true. The status is matched by
        // case, and "Offline" does not count.
        QTest::newRow("offline status disables") << QByteArray(R"({"disable":"false","status":"offline"})") << "disable" << QVariant(true);
        QTest::newRow("disable true whatever status") << QByteArray(R"({"disable":"true","status":"online"})") << "disable" << QVariant(true);
        QTest::newRow("disable boolean true") << QByteArray(R"({"disable":true})") << "disable" << QVariant(true);
        QTest::newRow("Offline is not offline") << QByteArray(R"({"status":"Offline"})") << "disable" << QVariant(false);
        QTest::newRow("enabled by default") << QByteArray(R"({"status":"online"})") << "disable" << QVariant(false);
        QTest::newRow("ms empty") << QByteArray(R"({"ms":""})") << "ms" << none;
        QTest::newRow("ms missing") << QByteArray(R"({})") << "ms" << none;
        QTest::newRow("ms text") << QByteArray(R"({"ms":"123"})") << "ms" << QVariant(qint64(123));
        // Unlike max_online, a fraction is not cut here: "12.5" gives none, not 12.
        QTest::newRow("ms fraction") << QByteArray(R"({"ms":"12.5"})") << "ms" << none;
        QTest::newRow("ms epoch number") << QByteArray(R"({"ms":1765860000123})") << "ms" << QVariant(qint64(1765860000123));
    }

    void readsFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const Node node = nodeFromJson(parse(json));
        // The leading :: is needed because the fetched variable named field hides the helper
        // function of the same name.
        QCOMPARE(::field(node, field), expected);
    }

    void readsVariantMaps()
    {
        // The other input form, a variant map, must follow the same rules: the integer 443 still
        // ends as the text "443".
        const Node node = nodeFromJson(QVariantMap{{"mode", "free"}, {"port", 443}, {"ipv6_enable", true}});
        QCOMPARE(node.type, QString("free"));
        QCOMPARE(node.port, QString("443"));
        QVERIFY(node.ipv6_enable);
    }

    // Compared byte by byte because the order is part of the result. QJsonObject sorts its keys,
    // so going through it would put "disable" before "type" and fail here.
    void writesKeysInFixedOrder()
    {
        const QByteArray text = nodeToJsonText(sampleNode());
        const QByteArray expected =
            "{\"type\":\"vip\",\"id\":\"7\",\"name\":\"Tokyo \\\"1\\\"\",\"host\":\"node1.test\","
            "\"ip\":\"10.0.0.1\",\"status_ip\":\"10.8.0.1\",\"port\":\"443\",\"region\":\"JP_tokyo\","
            "\"provider\":\"acme\",\"max_online\":120,\"tls_mode\":\"1\",\"dns_protocol\":\"doh\","
            "\"ipv6_enable\":true,\"disable\":false,\"ms\":1765860000123,\"status\":\"online\"}";
        QCOMPARE(text, expected);
        QCOMPARE(nodeToString(sampleNode()), QStringLiteral("Node ") + QString::fromUtf8(text));
    }

    void writesNoneAsNull()
    {
        const QByteArray text = nodeToJsonText(Node{});
        QCOMPARE(text,
                 QByteArray(R"({"type":null,"id":null,"name":null,"host":null,"ip":null,"status_ip":null,)"
                            R"("port":null,"region":null,"provider":null,"max_online":0,"tls_mode":null,)"
                            R"("dns_protocol":null,"ipv6_enable":false,"disable":false,"ms":null,"status":null})"));
        // All sixteen keys are written even for an empty node; values that are none appear as null
        // and are not left out.
        QCOMPARE(nodeToJson(Node{}).size(), 16);
    }

    // What was read from "mode" goes out as "type". Reading it again still works, since "type" is
    // used when there is no "mode".
    void typeIsWrittenUnderType()
    {
        const QJsonObject json = nodeToJson(nodeFromJson(parse(R"({"mode":"regular"})")));
        QCOMPARE(json.value("type").toString(), QString("regular"));
        QVERIFY(!json.contains("mode"));
    }

    void roundTrips_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("full") << nodeToJsonText(sampleNode());
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("number port") << QByteArray(R"({"port":8443,"ip":"1.1.1.1","status_ip":""})");
        // Reading changes this input: max_online becomes 7 and the offline status sets disable.
        // The second reading must find the same values in the written text, where ms is now a
        // number.
        QTest::newRow("offline") << QByteArray(R"({"status":"offline","ms":"42","max_online":"7.5"})");
    }

    void roundTrips()
    {
        QFETCH(QByteArray, json);
        const Node first = nodeFromJson(parse(json));
        const Node second = nodeFromJson(parse(nodeToJsonText(first)));
        QCOMPARE(second, first);
        // The same trip without the text step, so a difference between the object writer and the
        // text writer would show.
        QCOMPARE(nodeFromJson(nodeToJson(first)), first);
    }

    void portNumberWrittenBackAsText()
    {
        const Node node = nodeFromJson(parse(R"({"port":8443})"));
        // A port that came in as a number leaves as text, so the output need not match the input's
        // JSON type.
        QCOMPARE(nodeToJson(node).value("port"), QJsonValue("8443"));
    }

    // nodeEquals() tells whether two entries mean the same node, not whether all fields match.
    // Names, regions and types may differ, while a different host, port or id makes them unequal.
    // A numeric port matches a text one because both are text after reading.
    void equality_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");
        const QByteArray base = R"({"id":"1","host":"n.test","ip":"1.1.1.1","port":"443","name":"A","region":"us_1"})";
        QTest::newRow("different names and regions") << base
            << QByteArray(R"({"id":"1","host":"n.test","ip":"1.1.1.1","port":"443","name":"B","region":"jp_1","mode":"vip"})") << true;
        QTest::newRow("number port equals text port") << base
            << QByteArray(R"({"id":"1","host":"n.test","ip":"1.1.1.1","port":443})") << true;
        QTest::newRow("different port") << base
            << QByteArray(R"({"id":"1","host":"n.test","ip":"1.1.1.1","port":"444"})") << false;
        QTest::newRow("different host") << base
            << QByteArray(R"({"id":"1","host":"m.test","ip":"1.1.1.1","port":"443"})") << false;
        QTest::newRow("missing id") << base
            << QByteArray(R"({"host":"n.test","ip":"1.1.1.1","port":"443"})") << false;
        // An id that is present but empty is not the same as no id, though two nodes without any
        // fields are equal.
        QTest::newRow("empty id is not missing") << QByteArray(R"({"id":""})") << QByteArray(R"({})") << false;
        QTest::newRow("both empty") << QByteArray("{}") << QByteArray("{}") << true;
    }

    void equality()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        QCOMPARE(nodeEquals(nodeFromJson(parse(a)), nodeFromJson(parse(b))), same);
        // The swapped order must give the same answer, so a check that looked at missing values on
        // one side only would fail.
        QCOMPARE(nodeEquals(nodeFromJson(parse(b)), nodeFromJson(parse(a))), same);
    }

    void sharedNodesSeeUpdates()
    {
        const NodePtr node = std::make_shared<Node>(sampleNode());
        // Copying a NodePtr shares the node. The change to "2" made through one pointer must show
        // through the other; a copied node would still say "1".
        const NodePtr selection = node;
        node->tls_mode = "2";
        QCOMPARE(selection->tls_mode, QString("2"));
    }
};

VX_TEST_MAIN(TestNode)
#include "tst_node.moc"
