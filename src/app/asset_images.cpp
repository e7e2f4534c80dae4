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
    // Resources only: the id names an asset, never a file of the disk.
    const QImage image = readImageFile(QStringLiteral(":/") + id);
    if (size)
        *size = image.size();
    return image;
}

} // namespace vx
