/*
 * Checks both signing forms: a JSON body, hashed as compact text followed by a salt, and a request
 * path, which gets a query suffix with the time and the signature. The expected hashes are rebuilt
 * here from a salt and a replacement table that initTestCase installs as setting overrides, so
 * that step comes before any signing. Time enters as a fixed number or through a clock callable,
 * which makes each result repeatable.
 */
#include "support/test_main.h"

#include "core/time_text.h"

#include "api/signing.h"
#include "core/build_settings.h"

#include <QCryptographicHash>

using namespace vx;

namespace {
const QByteArray testSalt = "00112233445566778899aabbccddeeff00112233";
const QString testTable = QStringLiteral("~!@$^*()_-.");

QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The rule as the backend states it: eleven whole-text replacements, "&" first.
QString referenceQuerySign(const QString &text)
{
    // With this table "a=1&b=9" becomes "a=@~b=.": "&" takes entry 0 and digit d takes entry 1 +
    // d. The table holds neither "&" nor digits, so a later pass cannot change what an earlier one
    // wrote.
    QString t = text;
    t.replace(QLatin1Char('&'), testTable[0]);
    for (int d = 0; d <= 9; ++d)
        t.replace(QChar(u'0' + d), testTable[1 + d]);
    return md5(t.toUtf8());
}
} // namespace

class SigningTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        BuildSettings::overrideValue(QStringLiteral("api_sign_salt"), QString::fromLatin1(testSalt));
        BuildSettings::overrideValue(QStringLiteral("api_query_sign_table"), testTable);
    }

    void md5HexOfText()
    {
        QCOMPARE(md5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(md5Hex(QStringLiteral("é")), md5(QStringLiteral("é").toUtf8()));
    }

    void mapFormSortsKeysByCodeUnit()
    {
        // By code unit "B" (0x42) precedes "_" (0x5F) and "a" (0x61), whatever order the keys were
        // given in. The value "é/" shows that the hash covers UTF-8 and an unescaped slash.
        QJsonObject body{{QStringLiteral("a"), 3}, {QStringLiteral("B"), 1}, {QStringLiteral("_x"), QStringLiteral("é/")}};
        const QString sign = signRequestAt(body, 1700000000123);
        const QByteArray expectedText = QStringLiteral(R"({"B":1,"_x":"é/","a":3,"timestamp":1700000000123})").toUtf8();
        QCOMPARE(sign, md5(expectedText + testSalt));
        QCOMPARE(body.value(QStringLiteral("timestamp")).toInteger(), 1700000000123);
    }

    void mapFormOverwritesTimestamp()
    {
        const ClockSource clock = [] { return QDateTime::fromMSecsSinceEpoch(qint64(42), Qt::UTC); };
        QJsonObject body{{QStringLiteral("timestamp"), 7}, {QStringLiteral("k"), QStringLiteral("v")}};
        const QString sign = signRequest(body, clock);
        QCOMPARE(body.value(QStringLiteral("timestamp")).toInteger(), 42);
        QCOMPARE(sign, md5(QByteArray(R"({"k":"v","timestamp":42})") + testSalt));
    }

    void queryForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no query") << QStringLiteral("/api/v3/ping") << QStringLiteral("?timestamp=1700000000123");
        QTest::newRow("query") << QStringLiteral("/light/dispatch/v2?cmd=node&a=1") << QStringLiteral("&timestamp=1700000000123");
        // The digits inside percent escapes are replaced too, so "%E4" is hashed as "%E*".
        QTest::newRow("encoded") << QStringLiteral("/x?name=%E4%B8%AD&b=%7C9") << QStringLiteral("&timestamp=1700000000123");
    }

    void queryForm()
    {
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        const QString suffix = signRequestAt(path, 1700000000123);
        // The signed text includes the timestamp parameter but not the sign parameter itself.
        QCOMPARE(suffix, prefix + QLatin1String("&sign=") + referenceQuerySign(path + prefix));
    }

    void sameMillisecondSameSignature()
    {
        qint64 now = 1000;
        const ClockSource clock = [&now] { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); };
        QJsonObject first{{QStringLiteral("p"), 1}};
        QJsonObject second{{QStringLiteral("p"), 1}};
        QCOMPARE(signRequest(first, clock), signRequest(second, clock));
        QCOMPARE(signRequest(QStringLiteral("/a?b=1"), clock), signRequest(QStringLiteral("/a?b=1"), clock));
        // This body already carries timestamp 1000 from the call above; signing overwrites it, so
        // reuse does not disturb the result.
        const QString before = signRequest(first, clock);
        now = 1001;
        QVERIFY(signRequest(first, clock) != before);
        QVERIFY(signRequest(QStringLiteral("/a?b=1"), clock) != signRequestAt(QStringLiteral("/a?b=1"), 1000));
    }
};

VX_TEST_MAIN(SigningTest)
#include "tst_signing.moc"
