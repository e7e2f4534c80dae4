/*
 * Checks how log records are framed, how values of different types become text, how the log file
 * is created, and which parts of a message are masked. The data-driven tests pass literal input
 * straight to the formatting and masking functions and compare the exact result. The file tests go
 * through the global loggers instead: create them in a temporary folder, log, destroy them, then
 * read logs.txt. That order matters because the loggers are shared by the whole process, so a test
 * that left them open would affect the next one.
 */
#include "support/test_main.h"

#include "core/log_masking.h"
#include "core/logging.h"

#include <sys/stat.h>

using namespace vx;

class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordIsFramed()
    {
        // The elapsed time is in nanoseconds: 3723004005000 is 3723.004005 seconds, or 1 hour, 2
        // minutes and 3.004005 seconds. The line break inside the message is there to force a
        // second message row.
        const QByteArray block =
            Logger::formatRecord(QStringLiteral("Ssc\nsecond"), QTime(9, 5, 7, 42), 3723004005000LL);
        const QStringList lines = QString::fromUtf8(block).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 7); // five rows of the frame plus one extra message line and the final break
        // One corner plus 119 line characters makes every rule 120 characters wide; the divider
        // and the bottom rule below follow the same count.
        QCOMPARE(lines[0], QStringLiteral("\u250C") + QString(119, QChar(0x2500)));
        QCOMPARE(lines[1], QStringLiteral("\u2502 09:05:07.042 (+1:02:03.004005)"));
        QCOMPARE(lines[2], QStringLiteral("\u251C") + QString(119, QChar(0x2504)));
        // Each line of the message gets its own border and symbol, so a multi-line message stays
        // inside the frame.
        QCOMPARE(lines[3], QStringLiteral("\u2502 \U0001F41B Ssc"));
        QCOMPARE(lines[4], QStringLiteral("\u2502 \U0001F41B second"));
        QCOMPARE(lines[5], QStringLiteral("\u2514") + QString(119, QChar(0x2500)));
        // The empty last element shows that the block ends in a line break, so the next record
        // starts on a line of its own.
        QCOMPARE(lines[6], QString());
    }

    void messageText_data()
    {
        // The column is a QVariant because the type held in it decides the layout: plain values
        // print as they are, maps and lists as indented JSON.
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QVariant(QStringLiteral("RSc")) << QStringLiteral("RSc");
        QTest::newRow("number") << QVariant(42) << QStringLiteral("42");
        // Two levels pin the indent at two spaces per level, and the expected text has no line
        // break after the closing brace.
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), 1}}}})
                             << QStringLiteral("{\n  \"a\": {\n    \"b\": 1\n  }\n}");
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("x")})
                              << QStringLiteral("[\n  1,\n  \"x\"\n]");
        // An invalid QVariant gives the word null, so an empty message can still be seen in the
        // log.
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
            // The inner scope closes the old file before the loggers start, so its text is on disk
            // and must be gone afterwards.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("stale content from the previous run\n");
        }
        createLoggers(dir.path());
        logMessage(QStringLiteral("----------PROD LOGS----------"));
        logDebug(QStringLiteral("----------DEBUG LOGS----------"));
        logMessage(QStringLiteral("SDpgc"));
        // The file is read after the loggers are gone, so the checks don't depend on when a record
        // is flushed.
        destroyLoggers();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(!text.contains(QStringLiteral("stale")));
        QVERIFY(text.indexOf(QStringLiteral("PROD LOGS")) < text.indexOf(QStringLiteral("SDpgc")));
        // The debug line reaches the shared file in debug builds and must be missing from other
        // builds, so the expected value follows the build type.
        QCOMPARE(text.contains(QStringLiteral("DEBUG LOGS")), isDebugBuild());
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // Another user may have opened last run's file while it was readable: the
    // new run's records must not reach that descriptor, and the new file is
    // owner-only whatever the umask.
    void logFileIsOwnerOnlyFromItsCreation()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs.txt"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous run\n");
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
        // On Unix an open descriptor follows the file itself, not its path. If the logger
        // truncated and reused the old file, this reader would see the new records; a new file
        // under the same name keeps them apart.
        QFile earlierReader(path);
        QVERIFY(earlierReader.open(QIODevice::ReadOnly));

        // With a umask of 0 the system removes no permission bits, so an owner-only result can
        // come only from the mode the logger asks for. The umask belongs to the whole process and
        // is put back straight after creation.
        const mode_t previousMask = ::umask(0);
        createLoggers(dir.path());
        ::umask(previousMask);
        logMessage(QStringLiteral("record of this run"));
        destroyLoggers();

        // Nothing has been read through this descriptor yet, so it reads from the start of the old
        // file.
        QVERIFY(!earlierReader.readAll().contains("record of this run"));
        QFile file(path);
        // The mask keeps the owner, group and other bits and leaves out Qt's separate bits for the
        // current user (0x0700), which would otherwise upset the exact comparison.
        QCOMPARE(file.permissions() & QFileDevice::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("record of this run"));
    }

    void queryMasking_data()
    {
        // Qt Test turns the plain literals in the rows into QString, matching the column type.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("query") << "/a?user=u&password=p&sign=s" << "/a?user=u&password=***&sign=***";
        QTest::newRow("bare query") << "token=t&page=2" << "token=***&page=2";
        // Parameters after "#" count like those after "?", since login links can carry tokens
        // there. The rows below also cover a "?" inside the fragment.
        QTest::newRow("fragment") << "vx://open#access_token=t&state=1" << "vx://open#access_token=***&state=1";
        QTest::newRow("fragment after query") << "https://h/p?x=1#token=t" << "https://h/p?x=1#token=***";
        QTest::newRow("query in fragment") << "https://h/#/login?token=t" << "https://h/#/login?token=***";
        QTest::newRow("semicolons") << "/a?x=1;token=t;y=2" << "/a?x=1;token=***;y=2";
        // Names are decoded for the comparison but written back as they came: %6B is "k", so
        // to%6Ben is matched as token and keeps its spelling.
        QTest::newRow("percent-encoded key") << "/a?to%6Ben=t&x=1" << "/a?to%6Ben=***&x=1";
        // One decoding round is not enough here: %25 is "%", which gives pass%77ord, and %77 is
        // "w", which gives password.
        QTest::newRow("twice encoded key") << "/a?pass%2577ord=p" << "/a?pass%2577ord=***";
        QTest::newRow("key") << "/a?key=k" << "/a?key=***";
        QTest::newRow("api key") << "/a?api_key=k" << "/a?api_key=***";
        QTest::newRow("salt") << "/a?salt=s" << "/a?salt=***";
        QTest::newRow("auth") << "/a?auth=s&Authorization=b" << "/a?auth=***&Authorization=***";
        QTest::newRow("session") << "/a?session=s&sessionId=i" << "/a?session=***&sessionId=***";
        // The name ends in "code", which the JSON rows of the text test mask when it stands alone,
        // so matching on the end of a name would hide too much.
        QTest::newRow("country code kept") << "/a?country_code=us" << "/a?country_code=us";
        QTest::newRow("key with plus") << "/a?pass+word=p&access+Token=t&x=1" << "/a?pass+word=***&access+Token=***&x=1";
        QTest::newRow("plain text") << "Go to screen /home" << "Go to screen /home";
    }

    void queryMasking()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(maskSecretsInQuery(text), expected);
    }

    // Secrets inside free text, whatever the writer of the line made of them.
    void textMasking_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("query") << "GET /a?token=S&x=1" << "GET /a?token=***&x=1";
        QTest::newRow("json in text") << R"(answer {"token":"S","uid":7})" << R"(answer {"token":"***","uid":7})";
        // The value runs to the closing quote, blanks included, and the spacing around the colon
        // is kept.
        QTest::newRow("json spaced") << R"(body {"password" : "S p", "name": "n"})" << R"(body {"password" : "***", "name": "n"})";
        // The number is replaced by a quoted string, because bare asterisks would make the JSON
        // invalid.
        QTest::newRow("json number") << R"({"code":123456,"n":1})" << R"({"code":"***","n":1})";
        // The value is a"b with its quote escaped. Stopping at the first quote character would
        // leave the rest of the secret in the line.
        QTest::newRow("json escaped quote") << "{\"sign\":\"a\\\"b\",\"x\":\"y\"}" << R"({"sign":"***","x":"y"})";
        QTest::newRow("json key with plus") << R"({"pass+word":"S"})" << R"({"pass+word":"***"})";
        // The scheme word stays and the credential after it goes; masking just the first word
        // would hide "Bearer" and show the secret.
        QTest::newRow("bearer header") << "Authorization: Bearer S" << "Authorization: Bearer ***";
        QTest::newRow("bearer alone") << "sent with bearer S1 now" << "sent with bearer *** now";
        QTest::newRow("token header") << "token: S" << "token: ***";
        QTest::newRow("header in a line") << "headers {X-Session-Id: S, Accept: */*}" << "headers {X-Session-Id: ***, Accept: */*}";
        QTest::newRow("e-mail") << "signing in as alice@example.com" << "signing in as ***";
        QTest::newRow("e-mail with plus") << "name=bob+vpn@mail.example.org&x=1" << "name=***&x=1";
        // %2B is "+" and %40 is "@", so the address has to be recognised in its encoded form, and
        // the mask must stop at the "&".
        QTest::newRow("encoded e-mail") << "/login?name=bob%2Bvpn%40example.org&x=1" << "/login?name=***&x=1";
        QTest::newRow("url kept") << "Go to https://h.example/p?x=1" << "Go to https://h.example/p?x=1";
        // Colons also occur in times and plain remarks, so a colon alone must not turn the text
        // after it into a secret.
        QTest::newRow("time kept") << "at 12:30:45 state: connected" << "at 12:30:45 state: connected";
        QTest::newRow("country code kept") << R"({"country_code":"us"})" << R"({"country_code":"us"})";
        // As a JSON text inside a JSON string writes it: \"token\":\"S\".
        QTest::newRow("escaped json") << "body \"{\\\"token\\\":\\\"S\\\",\\\"n\\\":1}\""
                                      << "body \"{\\\"token\\\":\\\"***\\\",\\\"n\\\":1}\"";
        // Here the quotes put around the mask have to be escaped like their neighbours, or they
        // would end the outer string early.
        QTest::newRow("escaped json number") << "{\\\"code\\\": 123456, \\\"x\\\": 2}"
                                             << "{\\\"code\\\": \\\"***\\\", \\\"x\\\": 2}";
        QTest::newRow("blank before =") << "token =S next" << "token =*** next";
        QTest::newRow("blanks around =") << "password = S, user = u" << "password = ***, user = u";
        // A cookie header is masked to the end of its line, past the semicolons, because a cookie
        // may have any name. The next row shows that the line after it survives.
        QTest::newRow("cookie header") << "Cookie: sid=S1; theme=dark" << "Cookie: ***";
        QTest::newRow("set-cookie header") << "headers\nSet-Cookie: id=S2; Path=/; HttpOnly\nAccept: */*"
                                           << "headers\nSet-Cookie: ***\nAccept: */*";
        QTest::newRow("cookie member") << R"({"Cookie": "sid=S3", "n": 1})" << R"({"Cookie": "***", "n": 1})";
        // Just the path segment after "token" is replaced; the segment after that and the query
        // stay readable.
        QTest::newRow("token in a path") << "GET https://h.example/api/token/S4/info?x=1"
                                         << "GET https://h.example/api/token/***/info?x=1";
        QTest::newRow("reset link path") << "open /reset-password/S5" << "open /reset-password/***";
        QTest::newRow("plain path kept") << "GET /api/v1/accesses/list" << "GET /api/v1/accesses/list";
        QTest::newRow("non-ascii domain") << "signing in as alice@bücher.example" << "signing in as ***";
        QTest::newRow("non-ascii address") << "user 用户@例子.公司 signed in" << "user *** signed in";
        QTest::newRow("encoded non-ascii domain") << "/login?name=bob%40b%C3%BCcher.example&x=1"
                                                  << "/login?name=***&x=1";
    }

    void textMasking()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(maskSecretsInText(text), expected);
    }

    // Messages of any type reach the log as masked text.
    void messageMasking_data()
    {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bytes") << QVariant(QByteArray(R"(reply {"token":"S"})")) << R"(reply {"token":"***"})";
        QTest::newRow("url") << QVariant(QUrl(QStringLiteral("https://h/p?access_token=S#sign=T")))
                             << "https://h/p?access_token=***#sign=***";
        QTest::newRow("text") << QVariant(QStringLiteral("token: S")) << "token: ***";
        QTest::newRow("text list") << QVariant(QStringList{QStringLiteral("Authorization: Bearer S")})
                                   << "Authorization: Bearer ***";
    }

    void messageMasking()
    {
        QFETCH(QVariant, message);
        QFETCH(QString, expected);
        const QVariant masked = maskSecrets(message);
        // A string list is joined so that one expected text can serve every row; the other results
        // are read with toString().
        const QString text = masked.typeId() == QMetaType::QStringList ? masked.toStringList().join(QString())
                                                                        : masked.toString();
        QCOMPARE(text, expected);
    }

    void mapMasking()
    {
        // Covers a secret at the top level, in a nested map, in a map inside a list, in a list
        // inside a list, and in a URL that is a bare list element. The number and the ordinary
        // name must come back unchanged.
        const QVariantMap message{
            {QStringLiteral("uid"), 7},
            {QStringLiteral("salt"), QStringLiteral("s")},
            {QStringLiteral("Set-Cookie"), QStringLiteral("id=c; Path=/")},
            {QStringLiteral("user"), QVariantMap{{QStringLiteral("token"), QStringLiteral("t")},
                                                 {QStringLiteral("name"), QStringLiteral("n")}}},
            {QStringLiteral("devices"),
             QVariantList{QVariantMap{{QStringLiteral("session"), QStringLiteral("s1")}},
                          QVariantList{QVariantMap{{QStringLiteral("auth"), QStringLiteral("a")}}},
                          QStringLiteral("https://h/p?key=k")}},
        };
        const QVariantMap expected{
            {QStringLiteral("uid"), 7},
            {QStringLiteral("salt"), QStringLiteral("***")},
            {QStringLiteral("Set-Cookie"), QStringLiteral("***")},
            {QStringLiteral("user"), QVariantMap{{QStringLiteral("token"), QStringLiteral("***")},
                                                 {QStringLiteral("name"), QStringLiteral("n")}}},
            {QStringLiteral("devices"),
             QVariantList{QVariantMap{{QStringLiteral("session"), QStringLiteral("***")}},
                          QVariantList{QVariantMap{{QStringLiteral("auth"), QStringLiteral("***")}}},
                          QStringLiteral("https://h/p?key=***")}},
        };
        QCOMPARE(maskSecretsInMap(message), expected);
    }

    // Whatever a caller hands the logger, the file never holds the secret.
    void loggedSecretsAreMasked()
    {
        QTemporaryDir dir;
        createLoggers(dir.path());
        // Every secret starts with the same marker, so one search of the file covers all the
        // message types; the digit tells which one got through.
        logMessage(QStringLiteral("opened vx://login#token=SECRET1"));
        logMessage(QVariantMap{{QStringLiteral("list"), QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("SECRET2")}}}}});
        logMessage(QVariantList{QStringLiteral("/a?x=1;session=SECRET3")});
        logMessage(QByteArray(R"(answer {"token":"SECRET4"})"));
        logMessage(QUrl(QStringLiteral("https://h/p?token=SECRET5")));
        logMessage(QStringLiteral("Authorization: Bearer SECRET6"));
        // "name" is not a secret key. The value has to be masked because it is an e-mail address.
        logMessage(QVariantMap{{QStringLiteral("name"), QStringLiteral("SECRET7+tag@example.com")}});
        destroyLoggers();
        QFile file(dir.filePath(QStringLiteral("logs.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(!text.contains("SECRET"));
        // Shows that records were really written, since the search for the marker would also pass
        // on an empty file.
        QVERIFY(text.contains("#token=***"));
    }

    void missingDirectoryFallsBackToTemp()
    {
        createLoggers(QString());
        // The path is checked while the loggers exist, because it is empty once they are
        // destroyed.
        QVERIFY(logFilePath().startsWith(QDir::tempPath()));
        destroyLoggers();
    }

    void nothingIsWrittenBeforeTheLoggersExist()
    {
        // In a full run the loggers are already gone here, so this also requires that destroying
        // them twice does no harm.
        destroyLoggers();
        logMessage(QStringLiteral("ignored"));
        QVERIFY(logFilePath().isEmpty());
    }
};

// A Q_OBJECT class declared in a .cpp file needs its generated .moc included after the class, or
// the program does not link.
VX_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
