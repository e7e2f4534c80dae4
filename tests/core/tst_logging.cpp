#include "support/test_main.h"

#include "core/logging.h"

using namespace vx;

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordIsFramed()
    {
        const QByteArray block =
            Logger::formatRecord(QStringLiteral("Ssc\nsecond"), QTime(9, 5, 7, 42), 3723004005000LL);
        const QStringList lines = QString::fromUtf8(block).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // five rows of the frame plus one extra message line and the final break
        QCOMPARE(lines[0], QStringLiteral("\u250C") + QString(119, QChar(0x2500)));
        QCOMPARE(lines[1], QStringLiteral("\u2502 09:05:07.042 (+1:02:03.004005)"));
        QCOMPARE(lines[2], QStringLiteral("\u251C") + QString(119, QChar(0x2504)));
        QCOMPARE(lines[3], QStringLiteral("\u2502 \U0001F41B Ssc"));
        QCOMPARE(lines[4], QStringLiteral("\u2502 \U0001F41B second"));
        QCOMPARE(lines[5], QStringLiteral("\u2514") + QString(119, QChar(0x2500)));
        QCOMPARE(lines[6], QString());
    }

    void messageText_data()
    {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("RSc")) << QStringLiteral("RSc");
        QTest::newRow("number") << QVariant(42) << QStringLiteral("42");
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), 1}}}})
                             << QStringLiteral("{\n  \"a\": {\n    \"b\": 1\n  }\n}");
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")})
                              << QStringLiteral("[\n  1,\n  \"x\"\n]");
        QTest::newRow("null") << QVariant() << QStringLiteral("null");
    }

    void messageText()
    {
        QFETCH(QVariant, message);
        QFETCH(QString, expected);
        QCOMPARE(Logger::messageText(message), expected);
    }

    void bothLoggersShareOneTruncatedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("stale content from the previous run\n");
        }
        createLoggers(dir.path());
        logMessage(QStringLiteral("----------PROD LOGS----------"));
        logDebug(QStringLiteral("----------DEBUG LOGS----------"));
        logMessage(QStringLiteral("SDpgc"));
        destroyLoggers();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(!text.contains(QStringLiteral("stale")));
        QVERIFY(text.indexOf(QStringLiteral("PROD LOGS")) < text.indexOf(QStringLiteral("SDpgc")));
        QCOMPARE(text.contains(QStringLiteral("DEBUG LOGS")), isDebugBuild());
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void missingDirectoryFallsBackToTemp()
    {
        createLoggers(QString());
        QVERIFY(logFilePath().startsWith(QDir::tempPath()));
        destroyLoggers();
    }

    void nothingIsWrittenBeforeTheLoggersExist()
    {
        destroyLoggers();
        logMessage(QStringLiteral("ignored"));
        QVERIFY(logFilePath().isEmpty());
    }
};

VX_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
