/*
 * Saves a grabbed picture and tells the user how it went. saveBackupCard() hands it to
 * writeImage(), which prepares the folder and leaves the file to writePngFile(); a failure travels
 * back as false, then as an empty path, and ends in an error popup. The hosts and services are
 * held by reference and must outlive the saver.
 */
#include "ui/qr_image_saver.h"

#include "core/qml_instances.h"
#include "core/translation.h"
#include "platform/analytics_service.h"
#include "ui/dialog_host.h"
#include "ui/snack_bar_host.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vx {

QString defaultImageFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::tempPath() : downloads;
}

bool writePngFile(const QImage &image, const QString &path)
{
    if (image.isNull() || QFileInfo(path).isSymLink())
        return false;
    QSaveFile file(path);
    // The order matters: commit() moves the temporary file to path only after the whole picture
    // was encoded. If an earlier step fails, the temporary is discarded and an existing file stays
    // as it was.
    return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

QrImageSaver::QrImageSaver(std::function<QString()> imageFolder, DialogHost &dialogs, SnackBarHost &snackBar,
                           AnalyticsService &analytics, const Translator &texts, QObject *parent)
    : QObject(parent), m_imageFolder(std::move(imageFolder)), m_dialogs(dialogs), m_snackBar(snackBar),
      m_analytics(analytics), m_texts(texts)
{
}

QrImageSaver *QrImageSaver::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<QrImageSaver>(engine, "QrSaver");
}

QString QrImageSaver::writeImage(const QImage &image, const QString &fileName) const
{
    // The folder is asked for at each save, so a changed answer takes effect without a new saver.
    const QString folder = m_imageFolder();
    // mkpath() also succeeds when the folder already exists.
    if (image.isNull() || folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(fileName);
    return writePngFile(image, path) ? path : QString();
}

void QrImageSaver::saveBackupCard(const QImage &image)
{
    const QString fileName = QString::fromLatin1(kBackupQrFileName);
    const bool saved = !writeImage(image, fileName).isEmpty();
    // Logged before the result is looked at, so failed attempts count as well.
    m_analytics.logEvent(QString::fromLatin1(kEventSaveBackupDomain));
    if (!saved) {
        DialogRequest failure = buildErrorPopup(m_texts.translate(QStringLiteral("qr_code_save_failed")));
        m_dialogs.open(std::move(failure));
        return;
    }
    // Closes whichever dialog is on top, so it must run while that is still the card; the failure
    // path returns earlier and leaves the card open.
    m_dialogs.closeTop();
    TrOptions options;
    options.params = {{QStringLiteral("file"), fileName}};
    m_snackBar.show(m_texts.translate(QStringLiteral("backup_domain_qr_saved"), options));
}

} // namespace vx
