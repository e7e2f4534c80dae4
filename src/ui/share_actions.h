#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "ui/dialog_host.h"

class QQmlEngine;
class QJSEngine;

namespace vx {

inline constexpr auto kEventShare = "share";

class AnalyticsService;
class QrImageSaver;
class SnackBarHost;
class Translator;

// The file a referral's QR code is saved and shared as.
inline constexpr auto kReferralQrFileName = "sorvek_qr_code.png";
inline constexpr auto kShareActionsDialogView = "qrc:/Velmorix/ui/ShareActionsDialog.qml";

// The ways to pass a referral on, in the order the dialog shows them: "qrShare" and "qrSave"
// with a QR text, "linkShare" and "linkCopy" with a link, "codeCopy" with a code.
QStringList shareTiles(const std::optional<QString> &code, const QString &link, const QString &qrText);

// The dialog of those ways, for a referral's code (none: no code), link and QR text.
DialogRequest buildShareActionsDialog(const std::optional<QString> &code, const QString &link,
                                      const QString &qrText);

// What the tiles of the share dialog do. This desktop has no share sheet: a shared text goes
// to the clipboard, a shared picture is written to a folder of its own which is then opened.
// Each action logs "share" with its method; the dialog on top is the share dialog.
class ShareActions : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ShareActions)
    QML_SINGLETON

public:
    using ClipboardWriter = std::function<void(const QString &text)>;
    using FolderOpener = std::function<bool(const QUrl &folder)>;

    // shareFolder: where shared pictures are written (made private to this user when missing; a
    // folder of another user is refused).
    ShareActions(QrImageSaver &saver, ClipboardWriter clipboard, FolderOpener openFolder,
                 std::function<QString()> shareFolder, DialogHost &dialogs, SnackBarHost &snackBar,
                 AnalyticsService &analytics, const Translator &texts, QObject *parent = nullptr);
    static ShareActions *create(QQmlEngine *, QJSEngine *engine);

    Q_INVOKABLE QStringList tiles(const QVariant &code, const QString &link, const QString &qrText) const;
    Q_INVOKABLE void run(const QString &tile, const QVariant &code, const QString &link, const QString &qrText);

private:
    void closeShareDialog();
    void copied(const QString &text, const char *whatKey);
    void logShare(const char *method);

    QrImageSaver &m_saver;
    ClipboardWriter m_clipboard;
    FolderOpener m_openFolder;
    std::function<QString()> m_shareFolder;
    DialogHost &m_dialogs;
    SnackBarHost &m_snackBar;
    AnalyticsService &m_analytics;
    const Translator &m_texts;
};

// This user's own folder of this app in the temporary folder, where shared pictures go.
QString defaultShareFolder();

} // namespace vx
