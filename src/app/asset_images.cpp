/*
 * Decodes an image by the format its name gives, falling back to detection from the content, and
 * hands decoded resources to QML. Recent small images stay in a list that requests share under a
 * mutex.
 */
#include "app/asset_images.h"

#include <QFileInfo>
#include <QImageReader>

namespace vx {

QImage readImageFile(const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (!format.isEmpty()) {
        QImageReader named(path, format);
        named.setAutoDetectImageFormat(false);
        QImage image = named.read();
        if (!image.isNull())
            return image;
    }
    return QImageReader(path).read();
}

AssetImageProvider::AssetImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage AssetImageProvider::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QImage decoded = image(id);
    if (size)
        *size = decoded.size();
    return decoded;
}

AssetImageProvider *AssetImageProvider::of(QQmlEngine *engine)
{
    return engine ? dynamic_cast<AssetImageProvider *>(engine->imageProvider(QLatin1String(providerId))) : nullptr;
}

QImage AssetImageProvider::image(const QString &id)
{
    // The view may ask from its image-loading thread.
    QMutexLocker lock(&m_mutex);
    // A hit keeps its place, so the list drops its oldest entry, not the least recently used one.
    for (const auto &[kept, keptImage] : std::as_const(m_recent)) {
        if (kept == id)
            return keptImage;
    }
    // Resources only: the id names an asset, never a file of the disk.
    QImage decoded = readImageFile(QStringLiteral(":/") + id);
    // The width is widened to 64 bits before multiplying, so huge images cannot overflow the
    // product. A failed decode is not kept and is tried again at the next request.
    if (!decoded.isNull() && qint64(decoded.width()) * decoded.height() <= keptPixelLimit) {
        if (m_recent.size() == keptImages)
            m_recent.removeFirst();
        m_recent.append({id, decoded});
    }
    return decoded;
}

} // namespace vx
