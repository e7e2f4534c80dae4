// QR codes of texts, and the saved pictures of the backup-address card: where they go, what the
// user is told, and what is logged.
#include "support/english_texts.h"
#include "support/test_analytics.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "ui/dialog_host.h"
#include "ui/qr_code_item.h"
#include "ui/qr_image_saver.h"
#include "ui/share_actions.h"
#include "ui/snack_bar_host.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using namespace vx;

namespace {

// A finder pattern: a 7x7 black ring, a white ring inside it and a 3x3 black centre.
bool hasFinderAt(const QImage &modules, int left, int top)
{
    // The image must hold one pixel per module, and the whole 7x7 square must lie inside it.
    // Module (0,3) is on the ring and (3,3) in the centre, so both must be black; (1,1) is in
    // neither and must not be.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            const bool black = modules.pixel(left + x, top + y) == qRgb(0, 0, 0);
            if (black != (ring || centre))
                return false;
        }
    return true;
}

// The names of the events the sink received.
QStringList eventNames(const QString &sinkPath)
{
    QStringList names;
    // The file is read anew on each call, so a caller can poll this until an event has been
    // written.
    for (const QVariantMap &record : vx::test::readSinkRecords(sinkPath))
        if (record.value(QStringLiteral("kind")).toString() == QLatin1String("event"))
            names << record.value(QStringLiteral("name")).toString();
    return names;
}

// The "share" events the sink received.
QList<QVariantMap> shareEvents(const QString &sinkPath)
{
    QList<QVariantMap> events;
    for (const QVariantMap &record : vx::test::readSinkRecords(sinkPath))
        if (record.value(QStringLiteral("kind")).toString() == QLatin1String("event")
            && record.value(QStringLiteral("name")).toString() == QLatin1String("share"))
            events << record;
    return events;
}

QImage picture()
{
    // The sides differ so that a size check on the saved file would also notice swapped
    // dimensions.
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
        // A QR code has 21 modules a side in version 1 and 4 more for each further version.
        // Version 1 holds at most 17 bytes; this link has 19, so it needs version 2 and 25
        // modules.
        QTest::newRow("short link") << "https://example.com" << 25;
        QTest::newRow("one letter") << "a" << 21;
        // Four characters, but 12 bytes in UTF-8, which still fit the smallest code.
        QTest::newRow("chinese") << "备用地址" << 21;
        QTest::newRow("empty") << "" << 0;
        // The largest version holds 2953 bytes, and lower-case letters cannot use the denser
        // alphanumeric mode, so 3000 of them never fit.
        QTest::newRow("too long for any version") << QString(3000, QLatin1Char('x')) << 0;
    }
    void encoding()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        const std::optional<QImage> modules = encodeQrModules(text);
        QCOMPARE(modules.has_value(), size > 0);
        if (!modules)
            return;
        // The image is exactly as wide as the code, one pixel per module and no white margin,
        // which is why the finders are looked for right at the edges.
        QCOMPARE(modules->size(), QSize(size, size));
        QVERIFY(hasFinderAt(*modules, 0, 0));
        // A finder is 7 modules wide, so with 25 modules it starts at 18 and ends at 24.
        QVERIFY(hasFinderAt(*modules, size - 7, 0));
        QVERIFY(hasFinderAt(*modules, 0, size - 7));
        // A QR code has no finder in its fourth corner, so this also catches an image that is
        // rotated or mirrored.
        QVERIFY(!hasFinderAt(*modules, size - 7, size - 7));
    }

    void theItemTellsWhetherItEncodes()
    {
        QrCodeItem item;
        QVERIFY(!item.valid());
        item.setText(QStringLiteral("https://example.com"));
        QVERIFY(item.valid());
        // An invalid text after a valid one shows that validity follows the current text and does
        // not stick.
        item.setText(QString(3000, QLatin1Char('x')));
        QVERIFY(!item.valid());
    }

    void savingTheBackupCard_data()
    {
        QTest::addColumn<QString>("folder");  // under the temporary directory
        QTest::addColumn<bool>("blocked");    // a file sits where the folder should be
        QTest::newRow("existing folder") << "" << false;
        QTest::newRow("missing folder is made") << "Downloads/new" << false;
        // A plain file in the middle of the path stops the folder from being made even for root,
        // whom missing permissions would not stop.
        QTest::newRow("folder cannot be made") << "blocked/inside" << true;
    }
    void savingTheBackupCard()
    {
        QFETCH(QString, folder);
        QFETCH(bool, blocked);
        QTemporaryDir dir;
        if (blocked) {
            QFile file(dir.filePath(QStringLiteral("blocked")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The empty folder name stands for the temporary directory itself, which already exists.
        const QString target = folder.isEmpty() ? dir.path() : dir.filePath(folder);
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics(dir.filePath(QStringLiteral("events.jsonl")));
        QrImageSaver saver([target] { return target; }, dialogs, snackBar, analytics.service, m_texts);
        // The card is saved from its dialog.
        dialogs.open(DialogRequest{});
        QCOMPARE(dialogs.count(), 1);

        saver.saveBackupCard(picture());
        // Logged whether or not the save worked.
        QTRY_COMPARE(eventNames(dir.filePath(QStringLiteral("events.jsonl"))), QStringList{"save_backup_domain"});
        const QString path = QDir(target).filePath(QString::fromLatin1(kBackupQrFileName));
        // The blocked row must leave no picture, and the other two must have one, including where
        // the folder had to be made first.
        QCOMPARE(QFile::exists(path), !blocked);
        if (blocked) {
            // The dialog stays, and a failure popup says why.
            QCOMPARE(dialogs.count(), 2);
            // The newest dialog is last in the list. A missing key gives an empty map or string
            // along this chain, so an absent title shows up as a failed comparison and not as a
            // crash.
            QCOMPARE(dialogs.dialogs().last().toMap().value("options").toMap().value("title").toString(),
                     m_texts.translate(QStringLiteral("qr_code_save_failed")));
            QVERIFY(!snackBar.shown());
            return;
        }
        // Reading the file back proves that it decodes as an image, not merely that it exists.
        QCOMPARE(QImage(path).size(), QSize(40, 30));
        // A successful save closes the dialog it was started from, while the failed one above
        // keeps it and adds a second.
        QCOMPARE(dialogs.count(), 0);
        QVERIFY(snackBar.shown());
        QVERIFY(snackBar.text().contains(QString::fromLatin1(kBackupQrFileName)));

        // Saved again: the same file, replaced.
        QImage other(10, 10, QImage::Format_RGB32);
        // The second picture has another size, so the size alone tells whether the old file was
        // replaced. It is also saved with no dialog open, since the first save closed it.
        other.fill(Qt::blue);
        saver.saveBackupCard(other);
        QCOMPARE(QImage(path).size(), QSize(10, 10));
        // Only pictures are counted because the event file lies in the same folder in the first
        // row. A count of one shows that no second copy was made under another name.
        QCOMPARE(QDir(target).entryList(QDir::Files).filter(QStringLiteral(".png")).size(), 1);
    }

    void shareTilesFollowWhatTheReferralHas_data()
    {
        // A QVariant can tell a missing code, which is invalid, from an empty one, which is valid
        // but holds no text.
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("qrText");
        QTest::addColumn<QStringList>("tiles");
        const QString link = QStringLiteral("https://example.com/r/abc");
        QTest::newRow("everything") << QVariant(QStringLiteral("ABC")) << link << link
                                    << QStringList{"qrShare", "qrSave", "linkShare", "linkCopy", "codeCopy"};
        QTest::newRow("no code: four") << QVariant() << link << link
                                       << QStringList{"qrShare", "qrSave", "linkShare", "linkCopy"};
        QTest::newRow("code only") << QVariant(QStringLiteral("ABC")) << "" << "" << QStringList{"codeCopy"};
        QTest::newRow("an empty code is a code") << QVariant(QString()) << "" << "" << QStringList{"codeCopy"};
        QTest::newRow("nothing") << QVariant() << "" << "" << QStringList{};
    }
    void shareTilesFollowWhatTheReferralHas()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, link);
        QFETCH(QString, qrText);
        QFETCH(QStringList, tiles);
        // The optional keeps that difference: QVariant() becomes nullopt and yields no code tile,
        // while QVariant(QString()) becomes an empty string and still yields codeCopy.
        const std::optional<QString> codeText = code.isValid() ? std::optional<QString>(code.toString()) : std::nullopt;
        QCOMPARE(shareTiles(codeText, link, qrText), tiles);
        const DialogRequest request = buildShareActionsDialog(codeText, link, qrText);
        QCOMPARE(request.view, QString::fromLatin1(kShareActionsDialogView));
        // The dialog's options must keep the distinction too, so validity is compared here and not
        // the text.
        QCOMPARE(request.options.value("code").isValid(), code.isValid());
    }

    // Each tile: what reaches the clipboard, the files and the folder opener, what the user is
    // told and what is logged.
    void shareTileActions_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("savedIn");  // "images", "shared" or "" for no file
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("snack");    // a part of the snack bar's text, or "" for none
        QTest::addColumn<QString>("method");
        // Read across: sharing the QR code leaves the clipboard empty, writes the picture to the
        // shared folder, opens that folder, shows no snack bar and logs the method "qrcode".
        QTest::newRow("share QR") << "qrShare" << "" << "shared" << true << "" << "qrcode";
        QTest::newRow("save QR") << "qrSave" << "" << "images" << false << "sorvek_qr_code.png" << "qrcode_save";
        // Sharing a link puts it on the clipboard: the user is told, as for the copies.
        QTest::newRow("share link") << "linkShare" << "https://example.com/r/abc" << "" << false << "referral link"
                                    << "link";
        QTest::newRow("copy link") << "linkCopy" << "https://example.com/r/abc" << "" << false << "referral link"
                                   << "link_copy";
        QTest::newRow("copy code") << "codeCopy" << "ABC" << "" << false << "referral code" << "code_copy";
    }
    void shareTileActions()
    {
        QFETCH(QString, tile);
        QFETCH(QString, clipboard);
        QFETCH(QString, savedIn);
        QFETCH(bool, opened);
        QFETCH(QString, snack);
        QFETCH(QString, method);
        QTemporaryDir dir;
        // Saved and shared pictures get separate folders so that a file written to the wrong one
        // is noticed.
        const QString images = dir.filePath(QStringLiteral("images"));
        // The shared pictures' folder does not exist yet.
        const QString shared = dir.filePath(QStringLiteral("tmp/bundle"));
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics(dir.filePath(QStringLiteral("events.jsonl")));
        QrImageSaver saver([images] { return images; }, dialogs, snackBar, analytics.service, m_texts);
        // The callbacks below write into these two by reference, so both must be declared before
        // the actions and outlive them.
        QString copied;
        QList<QUrl> openedFolders;
        ShareActions actions(
            saver, [&copied](const QString &text) { copied = text; },
            [&openedFolders](const QUrl &folder) {
                // Records the folder instead of opening a file manager, and reports success so
                // that the run continues as it would for a user.
                openedFolders << folder;
                return true;
            },
            [shared] { return shared; }, dialogs, snackBar, analytics.service, m_texts);
        const QString link = QStringLiteral("https://example.com/r/abc");
        // The dialog is opened first because running a tile is expected to close it, which the
        // count of 0 below checks.
        dialogs.open(buildShareActionsDialog(QStringLiteral("ABC"), link, link));

        actions.run(tile, QStringLiteral("ABC"), link, link);
        QCOMPARE(copied, clipboard);
        const QString file = QString::fromLatin1(kReferralQrFileName);
        // Both folders are checked in every row, so a tile that writes no picture must leave both
        // without one.
        QCOMPARE(QFile::exists(QDir(images).filePath(file)), savedIn == QLatin1String("images"));
        QCOMPARE(QFile::exists(QDir(shared).filePath(file)), savedIn == QLatin1String("shared"));
        if (!savedIn.isEmpty()) {
            // A picture of the QR code: white around black modules.
            const QImage picture(QDir(savedIn == QLatin1String("images") ? images : shared).filePath(file));
            // At one pixel per module this short link would be only a few dozen pixels wide, so
            // the width shows that the modules were enlarged. The white corner shows the added
            // margin, since a bare code has a black finder there.
            QVERIFY(picture.width() > 100);
            QCOMPARE(picture.pixel(0, 0), qRgb(255, 255, 255));
        }
        // Comparing whole lists also catches a folder that is opened twice.
        QCOMPARE(openedFolders, opened ? QList<QUrl>{QUrl::fromLocalFile(shared)} : QList<QUrl>{});
        QCOMPARE(dialogs.count(), 0);
        QCOMPARE(snackBar.shown(), !snack.isEmpty());
        if (!snack.isEmpty())
            QVERIFY2(snackBar.text().contains(snack), qPrintable(snackBar.text()));
        QList<QVariantMap> shares;
        // The assignment inside the condition reads the event file again on each try and keeps the
        // last result for the checks that follow.
        QTRY_VERIFY(!(shares = shareEvents(dir.filePath(QStringLiteral("events.jsonl")))).isEmpty());
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares[0].value(QStringLiteral("parameters")).toMap().value(QStringLiteral("method")).toString(),
                 method);
    }

    // The shared picture goes to a folder of this user's own in the shared temporary folder: a
    // folder another user made first, a link in its place, or a link under the picture's fixed
    // name is refused, and the file a link names is left as it was.
    void sharedPictureRefusesFoldersOfOthers_data()
    {
        QTest::addColumn<QString>("squat");
        QTest::newRow("folder of another user") << "owner";
        QTest::newRow("folder writable by all") << "open";
        QTest::newRow("link as the folder") << "folderLink";
        QTest::newRow("link as the picture") << "fileLink";
    }
    void sharedPictureRefusesFoldersOfOthers()
    {
        QFETCH(QString, squat);
        QTemporaryDir dir;
        const QString shared = dir.filePath(QStringLiteral("tmp/bundle"));
        const QString victim = dir.filePath(QStringLiteral("victim/notes.txt"));
        // The victim folder stands for files that must survive; it holds one known file, so any
        // addition or change shows.
        QVERIFY(QDir().mkpath(QFileInfo(victim).absolutePath()));
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        }
        const QString file = QDir(shared).filePath(QString::fromLatin1(kReferralQrFileName));
        if (squat == QLatin1String("folderLink")) {
            // Only the parent is made here, because the link itself has to take the shared
            // folder's name.
            QVERIFY(QDir().mkpath(QFileInfo(shared).absolutePath()));
            QVERIFY(QFile::link(QFileInfo(victim).absolutePath(), shared));
        } else {
            QVERIFY(QDir().mkpath(shared));
        }
        if (squat == QLatin1String("owner"))
            QVERIFY(::chown(QFile::encodeName(shared).constData(), 65534, 65534) == 0);
        if (squat == QLatin1String("open"))
            QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
        if (squat == QLatin1String("fileLink"))
            QVERIFY(QFile::link(victim, file));

        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics;
        QrImageSaver saver([&dir] { return dir.path(); }, dialogs, snackBar, analytics.service, m_texts);
        // Counts the calls only: a refused share must not open the folder either.
        int opened = 0;
        ShareActions actions(
            saver, [](const QString &) {},
            [&opened](const QUrl &) {
                ++opened;
                return true;
            },
            [shared] { return shared; }, dialogs, snackBar, analytics.service, m_texts);
        const QString link = QStringLiteral("https://example.com/r/abc");
        dialogs.open(buildShareActionsDialog(QStringLiteral("ABC"), link, link));
        actions.run(QStringLiteral("qrShare"), QStringLiteral("ABC"), link, link);

        QCOMPARE(opened, 0);
        QCOMPARE(dialogs.count(), 2);  // the failure over the share dialog
        // If the folder link were followed, the picture would appear here beside notes.txt.
        QVERIFY(QDir(QFileInfo(victim).absolutePath()).entryList(QDir::Files) == QStringList{"notes.txt"});
        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // If the link under the picture's name were followed, these bytes would be overwritten.
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        // The link rows are left out: the check follows links, so in the fileLink row it would
        // find the victim's file, and the folderLink row is covered by the listing above.
        if (squat != QLatin1String("fileLink") && squat != QLatin1String("folderLink"))
            QVERIFY(!QFileInfo::exists(file));
    }

    // The default folder of shared pictures is this user's own.
    void defaultShareFolderIsTheUsers()
    {
        QVERIFY(defaultShareFolder().startsWith(QDir::tempPath()));
        // The numeric user id ends the name, such as "-1000" for user 1000, so users who share one
        // temporary directory get different folders.
        QVERIFY(defaultShareFolder().endsWith(QLatin1Char('-') + QString::number(::getuid())));
    }

    // A tile the referral does not offer does nothing.
    void anAbsentTileDoesNothing()
    {
        QTemporaryDir dir;
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics;
        QrImageSaver saver([&dir] { return dir.path(); }, dialogs, snackBar, analytics.service, m_texts);
        QString copied;
        ShareActions actions(
            saver, [&copied](const QString &text) { copied = text; }, [](const QUrl &) { return true; },
            [&dir] { return dir.path(); }, dialogs, snackBar, analytics.service, m_texts);
        dialogs.open(buildShareActionsDialog(std::nullopt, QString(), QString()));
        // The code is passed as an invalid QVariant, meaning no code at all; an empty string would
        // count as a code and offer the tile.
        actions.run(QStringLiteral("codeCopy"), QVariant(), QString(), QString());
        actions.run(QStringLiteral("linkCopy"), QVariant(), QString(), QString());
        QVERIFY(copied.isEmpty());
        // The dialog opened above stays, unlike after a tile that did its work.
        QCOMPARE(dialogs.count(), 1);
        QVERIFY(!snackBar.shown());
    }

    // An empty grab writes nothing.
    void anEmptyPictureIsNotSaved()
    {
        QTemporaryDir dir;
        DialogHost dialogs(nullptr);
        SnackBarHost snackBar(nullptr);
        vx::test::TestAnalytics analytics;
        QrImageSaver saver([&dir] { return dir.path(); }, dialogs, snackBar, analytics.service, m_texts);
        // An empty return value is how writeImage reports that nothing was written; the listing
        // below confirms it on disk.
        QVERIFY(saver.writeImage(QImage(), QStringLiteral("x.png")).isEmpty());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }
};

VX_TEST_MAIN(TestQrImages)
#include "tst_qr_images.moc"
