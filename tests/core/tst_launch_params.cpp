/*
 * Loads launch parameters from clipboard text and checks the map that launchParams() then holds.
 * Most tests set the system clipboard, run ClipboardLaunchParams::load to its end and compare the
 * map; one supplies its own reader to count the reads. applyLaunchSource works on that loaded map,
 * so it is called after the load. The map and the app statics are shared by the whole process and
 * are reset before each test. Log checks note the log size first and look only at the messages
 * added since.
 */
#include "support/test_main.h"
#include "support/task_runner.h"

#include "core/launch_params.h"
#include "core/app_statics.h"
#include "core/logging.h"

#include <QClipboard>

using namespace vx;

using ParamMap = QMap<QString, QString>;
// The alias is needed because the comma inside QMap<QString, QString> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(ParamMap)

class TestLaunchParams : public QObject
{
    Q_OBJECT

    QTemporaryDir m_logDir;
    ClipboardLaunchParams m_clipboard{&readSystemClipboard};

private Q_SLOTS:
    void initTestCase()
    {
        // Later tests read the log back, so the loggers must exist before the first load.
        createLoggers(m_logDir.path());
    }

    void init()
    {
        launchParams().clear();
        resetAppStatics();
    }

    void clipboardText_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<ParamMap>("expected");
        // The part up to the question mark is dropped, then "x%201" decodes to "x 1" and loses its
        // blank, giving "x1".
        QTest::newRow("link with query") << "dl?source=abc&channel=x%201"
                                         << ParamMap{{"source", "abc"}, {"channel", "x1"}};
        QTest::newRow("empty") << "" << ParamMap{};
        // A piece needs both a key and an equals sign: "=2" and "b" are dropped, while "c=" stays
        // with an empty value.
        QTest::newRow("pieces without key or =") << "a=1&=2&b&c=" << ParamMap{{"a", "1"}, {"c", ""}};
        // Both prefixes go here, but in the next row the question mark follows the first equals
        // sign and so belongs to the value.
        QTest::newRow("several prefixes") << "x?y?source=z" << ParamMap{{"source", "z"}};
        QTest::newRow("question mark inside a value") << "source=a?b=c" << ParamMap{{"source", "a?b=c"}};
        QTest::newRow("no = at all") << "just?some text" << ParamMap{};
        // Blanks are removed after decoding: %0A becomes a line break and vanishes, and a value of
        // just %20 ends up empty.
        QTest::newRow("line break removed") << "u=ab%0Acd&v=%20" << ParamMap{{"u", "abcd"}, {"v", ""}};
        QTest::newRow("plus stays") << "q=a+b" << ParamMap{{"q", "a+b"}};
        QTest::newRow("later key wins") << "k=1&k=2" << ParamMap{{"k", "2"}};
        QTest::newRow("utf-8 escapes") << "name=%E4%B8%AD" << ParamMap{{"name", QStringLiteral("\u4e2d")}};
        // One bad escape leaves that value as it was typed, and the other pairs are still read.
        QTest::newRow("bad escape keeps the raw text") << "p=100%&q=%zz" << ParamMap{{"p", "100%"}, {"q", "%zz"}};
        // The escape is valid hex, but the byte FF can't occur in UTF-8, so the raw text is kept
        // here too.
        QTest::newRow("bytes that are not utf-8") << "p=%FF" << ParamMap{{"p", "%FF"}};
        QTest::newRow("full link") << "https://host.example/open?source=ad_1&u=REF9"
                                   << ParamMap{{"source", "ad_1"}, {"u", "REF9"}};
    }

    void clipboardText()
    {
        QFETCH(QString, clipboard);
        QFETCH(ParamMap, expected);
        QGuiApplication::clipboard()->setText(clipboard);
        // Taken right before the load, so messages of earlier rows don't count.
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(m_clipboard.load()));
        QCOMPARE(launchParams(), expected);
        const QStringList lines = test::logMessagesSince(offset);
        QVERIFY(lines.contains(QStringLiteral("Tlfcs")));
        QVERIFY(lines.contains(QStringLiteral("Tlfcc")));
        // indexOf gives -1 for a missing line, which would pass this comparison; the two contains
        // checks above rule that out.
        QVERIFY(lines.indexOf(QStringLiteral("Tlfcs")) < lines.indexOf(QStringLiteral("Tlfcc")));
    }

    // A read started early runs before its text is asked for, and serves one load only.
    void earlyReadServesTheNextLoad()
    {
        static int reads = 0;
        // A static can be counted in by a lambda without captures, but it keeps its value between
        // runs and so is set back here.
        reads = 0;
        ClipboardLaunchParams clipboard([]() -> QCoro::Task<QString> {
            ++reads;
            co_return QStringLiteral("source=read%1").arg(reads);
        });
        clipboard.startRead();
        // The reader has already run, although no load has asked for its text.
        QCOMPARE(reads, 1);
        QVERIFY(test::runTask(clipboard.load()));
        QCOMPARE(reads, 1);
        QCOMPARE(launchParams().value(QStringLiteral("source")), QStringLiteral("read1"));
        // The early text was used up by the first load, so this one calls the reader again and
        // gets "source=read2".
        QVERIFY(test::runTask(clipboard.load()));
        QCOMPARE(reads, 2);
        QCOMPARE(launchParams().value(QStringLiteral("source")), QStringLiteral("read2"));
    }

    void undecodableTextIsLoggedAsACodeOnly()
    {
        const QString secret = QStringLiteral("hunter2%zz-password");
        QGuiApplication::clipboard()->setText(secret);
        const qint64 offset = test::logSize();
        QVERIFY(test::runTask(m_clipboard.load()));
        const QStringList lines = test::logMessagesSince(offset);
        // Comparing the full list, not just looking for codes, proves that no message carries the
        // clipboard text.
        QCOMPARE(lines, (QStringList{QStringLiteral("Tlfce"), QStringLiteral("Tlfcs"), QStringLiteral("Tlfcc")}));
        QVERIFY(launchParams().isEmpty());
    }

    void decodeUriComponent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded"); // null: fails
        QTest::newRow("plain") << "abc" << "abc";
        QTest::newRow("space") << "a%20b" << "a b";
        QTest::newRow("lower hex") << "%e4%b8%ad" << QStringLiteral("\u4e2d");
        QTest::newRow("truncated escape") << "ab%2" << QString();
        QTest::newRow("not hex") << "%g0" << QString();
        // 80 is valid hex but can't start a UTF-8 character, so decoding fails as a whole.
        QTest::newRow("lone continuation byte") << "%80" << QString();
        QTest::newRow("non-ascii kept") << QStringLiteral("\u00e9%21") << QStringLiteral("\u00e9!");
    }

    void decodeUriComponent()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        // The vx:: prefix is required: inside the class the plain name means this test method,
        // which hides the free function.
        const std::optional<QString> result = vx::decodeUriComponent(text);
        // A null QString marks the rows that must fail; an empty but non-null one would mean a
        // successful empty result.
        if (decoded.isNull()) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QCOMPARE(*result, decoded);
        }
    }

    void stripWhitespace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("ascii blanks") << QStringLiteral(" a\tb\nc\r d\v\f") << QStringLiteral("abcd");
        QTest::newRow("unicode blanks") << QStringLiteral("\u00a0a\u2003b\u3000c\u2028d\u0085") << QStringLiteral("abcd");
        // The byte-order mark is removed like a blank, while the zero-width space two rows below
        // is kept.
        QTest::newRow("byte-order mark") << QStringLiteral("\ufeffsource=x") << QStringLiteral("source=x");
        // This character takes two UTF-16 units, and both must survive the stripping.
        QTest::newRow("outside the basic plane kept") << QStringLiteral("a \U0001F600") << QStringLiteral("a\U0001F600");
        QTest::newRow("zero-width space kept") << QStringLiteral("a\u200bb") << QStringLiteral("a\u200bb");
        QTest::newRow("empty") << QString() << QString();
    }

    void stripWhitespace()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QCOMPARE(vx::stripWhitespace(text), stripped);
    }

    void launchSource_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("source");
        QTest::newRow("no source") << "u=1" << "sorvek";
        QTest::newRow("alias") << "source=promo_7" << "promo_7";
        // The key is present in the map, but an empty value does not replace the default.
        QTest::newRow("empty value keeps the alias") << "source=" << "sorvek";
        // The value decodes to "../x" before it is judged, so escaping the slash doesn't get it
        // through.
        QTest::newRow("path-like value refused") << "source=..%2Fx" << "sorvek";
        QTest::newRow("too long") << ("source=" + QString(40, QLatin1Char('s'))) << "sorvek";
    }

    void launchSource()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, source);
        QGuiApplication::clipboard()->setText(clipboard);
        QVERIFY(test::runTask(m_clipboard.load()));
        applyLaunchSource();
        QCOMPARE(clipboardSource(), source);
    }
};

VX_TEST_MAIN(TestLaunchParams)
#include "tst_launch_params.moc"
