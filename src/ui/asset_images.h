#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QString>

namespace vx {

// Reads an image file with the format its name gives. Without a format, Qt's reader asks every
// installed image-format plugin whether it knows the file, loading each one; PNG needs none and
// JPEG its own. A file whose name gives no format, or the wrong one, is detected as usual.
QImage readImageFile(const QString &path);

// The part of an image that is drawn (not fully transparent), as fractions of its size; the whole
// image when it cannot be read or is empty. Assets ("qrc:" addresses) are read through the
// engine's asset provider when there is one, so the view and the measure share one decoding.
// Remembered per address.
QRectF visibleImageBounds(const QString &imageUrl, QQmlEngine *engine);

// "image://asset/<path>": an asset of the resources, read by readImageFile at its own size.
// It keeps the last few small images it decoded, so that a page measuring the image it shows
// (the start page's logo, on the way to the first frame) does not decode it a second time.
class AssetImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto providerId = "asset";
    static constexpr qsizetype keptImages = 4;
    static constexpr qint64 keptPixelLimit = 256 * 256;

    AssetImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The asset's image (id as in the image address, without the provider's part).
    QImage image(const QString &id);

    // The engine's provider of this kind; none when the engine has none (or no engine is given).
    static AssetImageProvider *of(QQmlEngine *engine);

private:
    QMutex m_mutex;
    QList<std::pair<QString, QImage>> m_recent;
};

// The plain background picture of the default flavour's pages ("qrc:" address); empty under the
// alternative flavour or without the picture.
QString plainBackgroundImage();

} // namespace vx
