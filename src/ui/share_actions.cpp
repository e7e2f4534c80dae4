/*
 * Decides which share tiles a referral offers and carries out the one chosen. run checks the tile
 * against the list built by shareTiles, then copies a text or writes the QR picture, closes the
 * dialog and reports the outcome. If the picture cannot be written, an error popup opens and the
 * share dialog is not closed. The services are held by reference, so they must outlive this
 * object.
 */
#include "ui/share_actions.h"

#include "core/app_statics.h"
#include "core/qml_instances.h"
#include "core/translation.h"
#include "platform/analytics_service.h"
#include "platform/private_folder.h"
#include "ui/qr_code_item.h"
#include "ui/qr_image_saver.h"
#include "ui/snack_bar_host.h"

#include <QDir>

namespace vx {

namespace {

// A QR code drawn large enough to scan from a screen, with its quiet zone.
QImage qrPicture(const QString &text)
{
    // Text that cannot be encoded gives a null image.
    const std::optional<QImage> modules = encodeQrModules(text);
    if (!modules)
        return {};
    constexpr int kScale = 8;
    // The 4 is two white modules on each side, and each module is 8 pixels wide: 21 modules give
    // (21 + 4) * 8 = 200 pixels.
    QImage picture((modules->width() + 4) * kScale, (modules->height() + 4) * kScale, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Only black modules are painted, over the white fill. Module (0, 0) covers pixels 16 to 23 in
    // both directions, just inside the margin.
    for (int y = 0; y < modules->height(); ++y)
        for (int x = 0; x < modules->width(); ++x)
            if (modules->pixel(x, y) == qRgb(0, 0, 0))
                for (int dy = 0; dy < kScale; ++dy)
                    for (int dx = 0; dx < kScale; ++dx)
                        picture.setPixel((x + 2) * kScale + dx, (y + 2) * kScale + dy, qRgb(0, 0, 0));
    return picture;
}

// QML's undefined and null both mean no code; an empty string still counts as one.
std::optional<QString> codeOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

QStringList shareTiles(const std::optional<QString> &code, const QString &link, const QString &qrText)
{
    QStringList tiles;
    if (!qrText.isEmpty())
        tiles << QStringLiteral("qrShare") << QStringLiteral("qrSave");
    if (!link.isEmpty())
        tiles << QStringLiteral("linkShare") << QStringLiteral("linkCopy");
    // Tested for presence, not for content, unlike the link and the QR text.
    if (code)
        tiles << QStringLiteral("codeCopy");
    return tiles;
}

DialogRequest buildShareActionsDialog(const std::optional<QString> &code, const QString &link, const QString &qrText)
{
    DialogRequest request;
    request.view = QString::fromLatin1(kShareActionsDialogView);
    // An absent code travels as an invalid QVariant, which codeOf reads as none.
    request.options = {{QStringLiteral("code"), code ? QVariant(*code) : QVariant()},
                       {QStringLiteral("link"), link},
                       {QStringLiteral("qrText"), qrText}};
    return request;
}

QString defaultShareFolder()
{
    return userTempFolder(bundleId());
}

ShareActions::ShareActions(QrImageSaver &saver, ClipboardWriter clipboard, FolderOpener openFolder,
                           std::function<QString()> shareFolder, DialogHost &dialogs, SnackBarHost &snackBar,
                           AnalyticsService &analytics, const Translator &texts, QObject *parent)
    : QObject(parent), m_saver(saver), m_clipboard(std::move(clipboard)), m_openFolder(std::move(openFolder)),
      m_shareFolder(std::move(shareFolder)), m_dialogs(dialogs), m_snackBar(snackBar), m_analytics(analytics),
      m_texts(texts)
{
}

// QML calls this factory for the singleton, since the class has no default constructor: it needs
// its services handed in.
ShareActions *ShareActions::create(QQmlEngine *, QJSEngine *engine)
{
    return qmlInstanceOf<ShareActions>(engine, "ShareActions");
}

QStringList ShareActions::tiles(const QVariant &code, const QString &link, const QString &qrText) const
{
    return shareTiles(codeOf(code), link, qrText);
}

void ShareActions::closeShareDialog()
{
    // Closes whatever is on top, so call it before opening anything over the share dialog.
    m_dialogs.closeTop();
}

void ShareActions::logShare(const char *method)
{
    m_analytics.logEvent(QString::fromLatin1(kEventShare), {{QStringLiteral("method"), QString::fromLatin1(method)}});
}

void ShareActions::copied(const QString &text, const char *whatKey)
{
    m_clipboard(text);
    closeShareDialog();
    TrOptions options;
    // The parameter is the translated name of what was copied, such as the word for a referral
    // link, not the copied text itself.
    options.params = {{QStringLiteral("text"), m_texts.translate(QString::fromLatin1(whatKey))}};
    m_snackBar.show(m_texts.translate(QStringLiteral("clipboard_copied"), options));
}

void ShareActions::run(const QString &tile, const QVariant &code, const QString &link, const QString &qrText)
{
    // Ignores a tile these values do not offer, so the branches below can rely on their input:
    // "linkCopy" with an empty link stops here.
    if (!tiles(code, link, qrText).contains(tile))
        return;
    const QString fileName = QString::fromLatin1(kReferralQrFileName);
    if (tile == QLatin1String("qrSave")) {
        // Logged before the outcome is known, so a save that fails is counted too.
        logShare("qrcode_save");
        // An empty result means the picture was not saved.
        if (m_saver.writeImage(qrPicture(qrText), fileName).isEmpty()) {
            m_dialogs.open(buildErrorPopup(m_texts.translate(QStringLiteral("qr_code_save_failed"))));
            return;
        }
        closeShareDialog();
        TrOptions options;
        options.params = {{QStringLiteral("file"), fileName}};
        m_snackBar.show(m_texts.translate(QStringLiteral("qr_code_saved"), options));
    } else if (tile == QLatin1String("qrShare")) {
        // The folder is asked for on each share. The check that follows runs before the write and
        // short-circuits it, so nothing is written into a refused folder.
        const QString folder = m_shareFolder();
        const QImage picture = qrPicture(qrText);
        // The folder lies in the shared temporary folder, where another user may have made it
        // first or placed a link under the picture's fixed name.
        if (!ensurePrivateFolder(folder) || !writePngFile(picture, QDir(folder).filePath(fileName))) {
            m_dialogs.open(buildErrorPopup(m_texts.translate(QStringLiteral("qr_code_save_failed"))));
            return;
        }
        // The picture is on disk by now, so the dialog closes even if the folder then fails to
        // open; only the log entry is skipped.
        closeShareDialog();
        // Logged once the picture is there to be shared.
        if (m_openFolder(QUrl::fromLocalFile(folder)))
            logShare("qrcode");
    } else if (tile == QLatin1String("linkShare")) {
        // The desktop has no share sheet: the link goes to the clipboard, and the user is told.
        logShare("link");
        copied(link, trKey("referral_link"));
    } else if (tile == QLatin1String("linkCopy")) {
        logShare("link_copy");
        copied(link, trKey("referral_link"));
    } else if (tile == QLatin1String("codeCopy")) {
        logShare("code_copy");
        // The tile check at the top guarantees a code here, so the empty fallback is not reached.
        copied(codeOf(code).value_or(QString()), trKey("referral_code"));
    }
}

} // namespace vx
