/*
 * Runs short shell scripts in place of the real clipboard reader and checks what
 * readClipboardThroughCommand makes of their output, their failure and their silence. Each read
 * sits in a small coroutine that copies the result into variables of the test, which therefore
 * have to outlive it. Readers that end by themselves are run to completion with runTask; the
 * silent one is started detached on hand-stepped timers, so its bound passes only when the test
 * moves time on. The last test is separate and checks which argument lists ask for a clipboard
 * print.
 */
#include "support/stepped_timers.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "core/clipboard_text.h"

#include <QFileInfo>
#include <QTimer>

using namespace vx;
using namespace std::chrono_literals;

namespace {

// An exception from the read passes on to whoever runs this task, and *out then keeps the value it
// had.
QCoro::Task<> readInto(ClipboardCommand command, std::chrono::milliseconds bound, QString *out)
{
    *out = co_await readClipboardThroughCommand(std::move(command), bound);
}

// The read on the given timers, its failure kept in error, and its end marked.
QCoro::Task<> readMarking(TimerSource &timers, ClipboardCommand command, std::chrono::milliseconds bound, QString *out,
                          QString *error, bool *done)
{
    // This task is started detached, so nobody awaits it to receive an exception. Catching here
    // and setting done on both paths lets the test wait for the end and then look at the error.
    try {
        *out = co_await readClipboardThroughCommand(timers, std::move(command), bound);
    } catch (...) {
        *error = describeCurrentException();
    }
    *done = true;
}

// The whole script is one argument of sh -c, so the shell handles its quotes, $$ and redirections.
ClipboardCommand shell(const QString &script)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}};
}

} // namespace

// Reading the clipboard through a child process, as the client does on X11, where the
// clipboard's owner may never answer.
class TestClipboardText : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void printedTextIsTheClipboard()
    {
        QString text;
        // In printf's format %% prints one percent sign, and the octal escapes are the bytes E2 9C
        // 93, the UTF-8 form of U+2713. The output must be read as UTF-8, while %20 stays encoded
        // at this stage.
        QVERIFY(test::runTask(readInto(shell(QStringLiteral("printf 'dl?source=a%%20b&u=\\342\\234\\223'")), 5s, &text)));
        QCOMPARE(text, QStringLiteral("dl?source=a%20b&u=\u2713"));
    }

    void failingReaderGivesNoText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // Text is printed before the bad exit, so this row shows that partial output is dropped.
        QTest::newRow("fails") << "/bin/sh" << QStringList{"-c", "printf 'half'; exit 3"};
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("no-such-reader")) << QStringList{};
        // The shell kills itself with a signal, which is a different end from an exit with a
        // non-zero code.
        QTest::newRow("crashes") << "/bin/sh" << QStringList{"-c", "printf 'half'; kill -SEGV $$"};
    }
    void failingReaderGivesNoText()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // A start value other than empty shows that the read really assigned its result.
        QString text = QStringLiteral("unset");
        QString error;
        QVERIFY(test::runTask(readInto({program, arguments}, 5s, &text), 10000, &error));
        // A reader that fails yields empty text and no exception; the time-out in the next test is
        // the case that throws.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(text, QString());
    }

    // An owner that never answers: the reader is killed at the bound, and the event loop runs
    // all along.
    void neverAnsweringReaderIsKilledAtTheBound()
    {
        const QString pidFile = m_dir.filePath(QStringLiteral("reader.pid"));
        int ticks = 0;
        QTimer ticker;
        // Ten ticks at 20 ms take about 200 ms of real time, which shows that the event loop isn't
        // blocked by the read.
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();
        test::SteppedTimers timers;
        const std::chrono::milliseconds bound = 500ms;
        QString text;
        QString error;
        bool done = false;
        // exec replaces the shell with sleep under the same process id, so the id in the file
        // belongs to the very process that must be killed.
        startDetached(readMarking(timers, shell(QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile)), bound,
                                  &text, &error, &done));
        // The reader runs, and so does the event loop, while the read waits on it.
        QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
        QTRY_VERIFY(ticks >= 10);
        QVERIFY(!done);
        // The read has one timer running with the full 500 ms left, although real time has passed.
        // In the next check a single 1 ms entry means that 499 ms are gone and the read still
        // waits.
        QCOMPARE(timers.pending(), QList<std::chrono::milliseconds>{bound});
        // The read still waits on the reader a moment before its bound.
        QVERIFY(timers.advanceNoSooner(bound, [&] { return done || timers.pending() != QList<std::chrono::milliseconds>{1ms}; }));
        QTRY_VERIFY(done);
        QVERIFY2(error.startsWith(QStringLiteral("TimeoutException")), qPrintable(error));

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // echo ends the id with a line break, which would spoil the path built below.
        const QByteArray pid = file.readAll().trimmed();
        QVERIFY(!pid.isEmpty());
        // On Linux a process keeps its /proc entry until it is dead and its parent has collected
        // it, so the read must do both before it reports its end.
        QVERIFY2(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)), "the reader outlived its bound");
    }

    void printArgumentIsRecognised_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("asks");
        // The argument counts at any position after the program name, but only as a whole word:
        // the longer --print-clipboard-now is not taken for it.
        QTest::newRow("plain start") << QStringList{"velmorix"} << false;
        QTest::newRow("print") << QStringList{"velmorix", "--print-clipboard"} << true;
        QTest::newRow("with platform") << QStringList{"velmorix", "-platform", "xcb", "--print-clipboard"} << true;
        QTest::newRow("similar") << QStringList{"velmorix", "--print-clipboard-now"} << false;
    }
    void printArgumentIsRecognised()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, asks);
        // argv holds bare pointers into these byte arrays, so storage must live until the call is
        // over.
        QList<QByteArray> storage;
        std::vector<char *> argv;
        for (const QString &a : arguments)
            storage << a.toLocal8Bit();
        // The loop takes references, since a pointer into a copy would dangle after its turn.
        for (QByteArray &a : storage)
            argv.push_back(a.data());
        // Unlike the argv of main, this one has no closing null pointer, so the count alone limits
        // the reading.
        QCOMPARE(asksForClipboardPrint(int(argv.size()), argv.data()), asks);
    }
};

VX_TEST_MAIN(TestClipboardText)
#include "tst_clipboard_text.moc"
