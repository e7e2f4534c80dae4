// The refer-app page and the backup-address card in the real client offscreen, against the
// backend stand-in whose configuration names the links: the link is shown, copied and encoded;
// the card is saved as a picture in the downloads folder.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "app/app_services.h"
#include "ui/action_dispatcher.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/qr_image_saver.h"
#include "ui/share_actions.h"
#include "ui/snack_bar_host.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>

using namespace vx;
using vx::test::SignedInClient;

namespace {

const QString kReferLink = QStringLiteral("https://example.com/get-the-app");
const QString kBackupDomain = QStringLiteral("https://backup.example.com");

} // namespace

class TestShareFlow : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QString error = m_client.start({{"refer_app_link", kReferLink}, {"backup_domain", kBackupDomain}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void theReferLinkIsShownEncodedAndCopied()
    {
        AppRouter &router = m_client.services().router();
        router.push(RouteId::Refer);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = SignedInClient::findItem(QStringLiteral("copyLinkButton"))));
        QCOMPARE(SignedInClient::findItem(QStringLiteral("referLink"))->property("text").toString(), kReferLink);
        QQuickItem *code = SignedInClient::findItem(QStringLiteral("referQr"));
        QVERIFY(code && code->property("valid").toBool());
        QCOMPARE(code->property("text").toString(), kReferLink);

        QGuiApplication::clipboard()->clear();
        QTRY_VERIFY(button->hasActiveFocus());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), kReferLink);
        QVERIFY(m_client.services().snackBar().shown());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router.stack().size(), 1);
    }

    void theBackupCardIsSavedAsAPicture()
    {
        DialogHost &dialogs = m_client.services().dialogs();
        QCOMPARE(m_client.services().actions().dispatchAction(QStringLiteral("backup-domain")),
                 DispatchOutcome::ActionRun);
        QTRY_COMPARE(dialogs.count(), 1);
        QQuickItem *code = nullptr;
        QTRY_VERIFY((code = SignedInClient::findItem(QStringLiteral("backupDomainQr"))));
        QVERIFY(code->property("valid").toBool());
        QCOMPARE(code->property("text").toString(), kBackupDomain);
        // The dialog, and the code with it, goes once the picture is saved.
        const qreal codeHeight = code->height();
        QVERIFY(codeHeight > 0);

        const QString path = QDir(defaultImageFolder()).filePath(QString::fromLatin1(kBackupQrFileName));
        QFile::remove(path);
        // As a user sees it: laid out.
        QVERIFY(SignedInClient::nextFrame());
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("saveBackupCardButton"))));
        QTRY_VERIFY(QFile::exists(path));
        QTRY_COMPARE(dialogs.count(), 0);
        QVERIFY(m_client.services().snackBar().text().contains(QString::fromLatin1(kBackupQrFileName)));
        // The picture is the whole card, taller than the code it holds.
        const QImage saved(path);
        QVERIFY(!saved.isNull());
        QVERIFY2(saved.height() > codeHeight, qPrintable(QStringLiteral("%1 px high").arg(saved.height())));
    }

    // The share dialog shows a tile per way the referral offers; a tile pressed does its work
    // and closes the dialog.
    void theShareDialogsTiles()
    {
        DialogHost &dialogs = m_client.services().dialogs();
        dialogs.open(buildShareActionsDialog(QStringLiteral("ABC123"), kReferLink, kReferLink));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("shareTile_qrShare")));
        for (const char *tile : {"qrSave", "linkShare", "linkCopy", "codeCopy"})
            QVERIFY2(SignedInClient::findItem(QStringLiteral("shareTile_") + QLatin1String(tile)), tile);
        QVERIFY(SignedInClient::nextFrame());
        QGuiApplication::clipboard()->clear();
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("shareTile_codeCopy"))));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABC123"));
        QTRY_COMPARE(dialogs.count(), 0);
        QVERIFY(m_client.services().snackBar().shown());

        // Without a code or a link, only the QR tiles; the close button leaves.
        dialogs.open(buildShareActionsDialog(std::nullopt, QString(), kReferLink));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("shareTile_qrSave")));
        QVERIFY(!SignedInClient::findItem(QStringLiteral("shareTile_codeCopy")));
        QVERIFY(!SignedInClient::findItem(QStringLiteral("shareTile_linkCopy")));
        QVERIFY(SignedInClient::nextFrame());
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("shareCloseButton"))));
        QTRY_COMPARE(dialogs.count(), 0);
    }
};

VX_TEST_MAIN(TestShareFlow)
#include "tst_share_flow.moc"
