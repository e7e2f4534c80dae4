#include "support/build_files.h"
#include "support/test_main.h"

#include <QDirIterator>
#include <QProcess>

// The client's executable started as the clipboard reader of another client: it prints the
// clipboard's text and ends, without a window, services or files of its own.
class TestClipboardPrintMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void printsTheClipboardAndEnds()
    {
        QVERIFY(QFile::exists(vx::test::clientProgram()));
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"})
            environment.insert(QLatin1String(name), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess reader;
        reader.setProcessEnvironment(environment);
        reader.start(vx::test::clientProgram(), {QStringLiteral("--print-clipboard")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader.exitCode(), 0);
        // The offscreen clipboard of a new process is empty.
        QCOMPARE(reader.readAllStandardOutput(), QByteArray());

        QStringList created;
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            created << files.next();
        QVERIFY2(created.isEmpty(), qPrintable(created.join(QLatin1Char('\n'))));
    }
};

VX_TEST_MAIN(TestClipboardPrintMode)
#include "tst_clipboard_print_mode.moc"
