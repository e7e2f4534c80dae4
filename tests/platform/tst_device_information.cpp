/*
 * Feeds hand-written description text to three parsing functions and compares the number or name
 * that comes back, so no result depends on the machine running the test. Each check is split in
 * two: Qt Test calls the function ending in _data first to fill a table, then runs the test once
 * per row, which fetches its columns by name.
 */
#include "support/test_main.h"

#include "platform/device_information.h"

#include <QTest>

using namespace vx;

// Reading the system's description files, from their text.
class TestDeviceInformation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memorySize_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<qint64>("bytes");
        // A kB here is 1024 bytes: 16318480 * 1024 = 16710123520. That is past 32 bits, so the
        // factor is widened before the multiplication.
        QTest::newRow("usual") << QByteArray("MemTotal:       16318480 kB\nMemFree:  1 kB\n") << qint64(16318480) * 1024;
        QTest::newRow("not the first line") << QByteArray("MemFree: 5 kB\nMemTotal: 2048 kB\n") << qint64(2048 * 1024);
        QTest::newRow("no unit") << QByteArray("MemTotal: 2048\n") << qint64(0);
        // The name must match up to the colon and start the line; a near match counts as missing
        // and gives 0.
        QTest::newRow("longer name") << QByteArray("MemTotalX: 2048 kB\n") << qint64(0);
        QTest::newRow("indented") << QByteArray(" MemTotal: 2048 kB\n") << qint64(0);
        QTest::newRow("no number") << QByteArray("MemTotal: kB\n") << qint64(0);
        QTest::newRow("missing") << QByteArray("MemFree: 5 kB\n") << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(0);
    }

    void memorySize()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(qint64, bytes);
        QCOMPARE(memorySizeIn(meminfo), bytes);
    }

    void cpuFrequency_data()
    {
        QTest::addColumn<QByteArray>("cpuinfo");
        QTest::addColumn<qint64>("hertz");
        // The first processor's line wins: 2400.125 MHz becomes 2400125000 Hz, and the 800.000 of
        // the second is ignored.
        QTest::newRow("first processor")
            << QByteArray("processor\t: 0\ncpu MHz\t\t: 2400.125\n\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n")
            << qint64(2400125000);
        QTest::newRow("whole number") << QByteArray("cpu MHz : 3000\n") << qint64(3000000000);
        QTest::newRow("last line without break") << QByteArray("model name: x\ncpu MHz: 1.5") << qint64(1500000);
        QTest::newRow("not a number") << QByteArray("cpu MHz : fast\n") << qint64(0);
        QTest::newRow("other field") << QByteArray("cpu MHz max: 3000\n") << qint64(0);
        QTest::newRow("missing (no such line on some machines)") << QByteArray("processor: 0\n") << qint64(0);
    }

    void cpuFrequency()
    {
        QFETCH(QByteArray, cpuinfo);
        QFETCH(qint64, hertz);
        QCOMPARE(cpuFrequencyIn(cpuinfo), hertz);
    }

    void prettyHostName_data()
    {
        QTest::addColumn<QByteArray>("machineInfo");
        QTest::addColumn<QString>("name");
        QTest::newRow("quoted") << QByteArray("PRETTY_HOSTNAME=\"Ana's laptop\"\nCHASSIS=laptop\n")
                                << QStringLiteral("Ana's laptop");
        QTest::newRow("bare") << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME=desk\n") << QStringLiteral("desk");
        // The two bytes c3 a9 must come back as the single character U+00E9.
        QTest::newRow("utf-8") << QByteArray("PRETTY_HOSTNAME=\"caf\xc3\xa9\"") << QStringLiteral("caf\u00e9");
        // QCOMPARE treats a null and an empty QString as equal, so either one passes here.
        QTest::newRow("blank value") << QByteArray("PRETTY_HOSTNAME=\"  \"\n") << QString();
        QTest::newRow("missing") << QByteArray("CHASSIS=laptop\n") << QString();
        QTest::newRow("other key ending alike") << QByteArray("NOT_PRETTY_HOSTNAME=x\n") << QString();
    }

    void prettyHostName()
    {
        QFETCH(QByteArray, machineInfo);
        QFETCH(QString, name);
        QCOMPARE(prettyHostNameIn(machineInfo), name);
    }
};

VX_TEST_MAIN(TestDeviceInformation)
#include "tst_device_information.moc"
