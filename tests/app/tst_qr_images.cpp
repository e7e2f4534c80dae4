// QR codes of texts, and the saved pictures of the backup-address card: where they go, what the
// user is told, and what is logged.
#include "support/english_texts.h"
#include "support/test_analytics.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "ui/dialog_host.h"
#include "ui/qr_code_item.h"
#include "ui/qr_image_saver.h"
#include "ui/snack_bar_host.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vx;

namespace {

// A finder pattern: a 7x7 black ring, a white ring inside it and a 3x3 black centre.
bool hasFinderAt(const QImage &modules, int left, int top)
{
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            // For example, (0, 3) lies on the ring and (3, 3) in the centre, so both must be
            // black, while (1, 3) is in neither and must not be.
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            // qRgb gives an opaque colour, so a pixel counts as black only if it is fully opaque
            // black.
            const bool black = modules.pixel(left + x, top + y) == qRgb(0, 0, 0);
            if (black != (ring || centre))
                return false;
        }
    return true;
}

// The names of the events the sink received.
QStringList eventNames(const QString &sinkPath)
{
    // Keeps the order of the records and skips the other kinds, so tests can compare the full list
    // of events.
    QStringList names;
    for (const QVariantMap &record : vx::test::readSinkRecords(sinkPath))
        if (record.value(QStringLiteral("kind")).toString() == QLatin1String("event"))
            names << record.value(QStringLiteral("name")).toString();
    return names;
}

// The sides differ, so swapped dimensions would show when the file is read back.
QImage picture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

class TestQrImages : public QObject
{
    Q_OBJECT

private:
    vx::test::EnglishTexts m_texts;

private Q_SLOTS:
    void encoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");  // 0: cannot be encoded
        // A QR code of version v has 17 + 4v modules on a side. These 19 characters exceed the 17
        // bytes a version 1 code can hold, so version 2 gives 17 + 8 = 25.
        QTest::newRow("short link") << "https://example.com" << 25;
        QTest::newRow("one letter") << "a" << 21;
        // Four characters make 12 bytes in UTF-8, which still fit version 1 with its 21 modules.
        QTest::newRow("chinese") << "备用地址" << 21;
        QTest::newRow("empty") << "" << 0;
        // The largest version holds 2953 bytes, so 3000 lower-case letters cannot fit.
        QTest::newRow("too long for any version") << QString(3000, QLatin1Char('x')) << 0;
    }
    void encoding()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        const std::optional<QImage> modules = encodeQrModules(text);
        // Compared before the early return, so a row of size 0 passes only if the encoder refused
        // the text.
        QCOMPARE(modules.has_value(), size > 0);
        if (!modules)
            return;
        // One pixel stands for one module and there is no white margin, so the patterns below
        // start right at the edges.
        QCOMPARE(modules->size(), QSize(size, size));
        QVERIFY(hasFinderAt(*modules, 0, 0));
        // A finder is 7 modules wide: at size 25 the right one starts at 18. The bottom right
        // corner has none, which also fixes the orientation.
        QVERIFY(hasFinderAt(*modules, size - 7, 0));
        QVERIFY(hasFinderAt(*modules, 0, size - 7));
        QVERIFY(!hasFinderAt(*modules, size - 7, size - 7));
    }

    void theItemTellsWhetherItEncodes()
    {
        QrCodeItem item;
        QVERIFY(!item.valid());
        item.setText(QStringLiteral("https://example.com"));
        QVERIFY(item.valid());
        // Goes from a good text to one that is too long, to show that validity follows the latest
        // text.
        item.setText(QString(3000, QLatin1Char('x')));
        QVERIFY(!item.valid());
    }

    void savingTheBackupCard_data()
    {
        QTest::addColumn<QString>("folder");  // under the temporary directory
        QTest::addColumn<bool>("blocked");    // a file sits where the folder should be
        QTest::newRow("existing folder") << "" << false;
        QTest::newRow("missing folder is made") << "Downloads/new" << false;
        // A plain file named "blocked" stands in the path, so no folder can be created below it,
        // whatever rights the user has.
        QTest::newRow("folder cannot be made") << "blocked/inside" << true;
    }
    void savingTheBackupCard()
    {
        QFETCH(QString, folder);
        QFETCH(bool, blocked);
        QTemporaryDir dir;
        if (blocked) {
            // The file is closed at the end of this block and stays behind empty.
            QFile file(dir.filePath(QStringLiteral("blocked")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString target = folder.isEmpty() ? dir.path() : dir.filePath(folder);
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics(dir.filePath(QStringLiteral("events.jsonl")));
        QrImageSaver saver([target] { return target; }, dialogs, snackBar, analytics.service, m_texts);
        // The card is saved from its dialog.
        dialogs.open(DialogRequest{});
        // The starting count for the checks below: a good save brings it to 0, a failed one to 2.
        QCOMPARE(dialogs.count(), 1);

        saver.saveBackupCard(picture());
        // Logged whether or not the save worked.
        QTRY_COMPARE(eventNames(dir.filePath(QStringLiteral("events.jsonl"))), QStringList{"save_backup_domain"});
        const QString path = QDir(target).filePath(QString::fromLatin1(kBackupQrFileName));
        QCOMPARE(QFile::exists(path), !blocked);
        if (blocked) {
            // The dialog stays, and a failure popup says why.
            QCOMPARE(dialogs.count(), 2);
            QCOMPARE(dialogs.dialogs().last().toMap().value("options").toMap().value("title").toString(),
                     m_texts.translate(QStringLiteral("qr_code_save_failed")));
            QVERIFY(!snackBar.shown());
            return;
        }
        // Reading the file back proves that it holds a complete picture and not just that it
        // exists.
        QCOMPARE(QImage(path).size(), QSize(40, 30));
        QCOMPARE(dialogs.count(), 0);
        QVERIFY(snackBar.shown());
        QVERIFY(snackBar.text().contains(QString::fromLatin1(kBackupQrFileName)));

        // Saved again: the same file, replaced.
        QImage other(10, 10, QImage::Format_RGB32);
        other.fill(Qt::blue);
        // The new size shows that the content was replaced, and the single .png that no second
        // file was put beside the first.
        saver.saveBackupCard(other);
        QCOMPARE(QImage(path).size(), QSize(10, 10));
        QCOMPARE(QDir(target).entryList(QDir::Files).filter(QStringLiteral(".png")).size(), 1);
    }

    // An empty grab writes nothing.
    void anEmptyPictureIsNotSaved()
    {
        QTemporaryDir dir;
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        // Given no path, unlike in the test above, so that no event file is requested in the
        // folder that must stay empty.
        vx::test::TestAnalytics analytics;
        QrImageSaver saver([&dir] { return dir.path(); }, dialogs, snackBar, analytics.service, m_texts);
        QVERIFY(saver.writeImage(QImage(), QStringLiteral("x.png")).isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

VX_TEST_MAIN(TestQrImages)
#include "tst_qr_images.moc"
