#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace vx {

inline constexpr auto kEventSaveBackupDomain = "save_backup_domain";

class AnalyticsService;
class DialogHost;
class SnackBarHost;
class Translator;

// The file the backup-address card is saved as.
inline constexpr auto kBackupQrFileName = "sorvek_backup_qr_code.png";

// The user's downloads folder, else the temporary folder.
QString defaultImageFolder();

// Writes image as a PNG file at path in one step, so no reader sees half a picture; a link at
// path is refused, not followed to whatever it names. False on failure.
bool writePngFile(const QImage &image, const QString &path);

// Saves pictures of QR codes the views grab: as PNG files in the image folder (made when
// missing; a file of the same name is replaced). A saved picture closes the dialog it was
// saved from and says where it went; a failed one says so.
class QrImageSaver : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrSaver)
    QML_SINGLETON

public:
    QrImageSaver(std::function<QString()> imageFolder, DialogHost &dialogs, SnackBarHost &snackBar,
                 AnalyticsService &analytics, const Translator &texts, QObject *parent = nullptr);
    static QrImageSaver *create(QQmlEngine *, QJSEngine *engine);

    // Writes image as fileName into the image folder; the path written, empty on failure.
    QString writeImage(const QImage &image, const QString &fileName) const;

    // The backup-address card of the dialog on top (a grabbed picture).
    Q_INVOKABLE void saveBackupCard(const QImage &image);

private:
    std::function<QString()> m_imageFolder;
    DialogHost &m_dialogs;
    SnackBarHost &m_snackBar;
    AnalyticsService &m_analytics;
    const Translator &m_texts;
};

} // namespace vx
