#include "ui/asset_images.h"

#include "core/theme_flavor.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QScopeGuard>
#include <QtEndian>
#include <QUrl>

#include <png.h>

namespace vx {

namespace {

// Whether a PNG names its colour space before its image data. Qt's reader gives such an image
// that colour space and keeps its values; the simplified reader would convert them.
bool namesAColourSpace(const QByteArray &png)
{
    qsizetype at = 8; // past the signature
    while (at + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArrayView type(png.constData() + at + 4, 4);
        if (type == "IDAT")
            return false;
        if (type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "iCCP" || type == "cICP")
            return true;
        at += 12 + qsizetype(length);
    }
    return false;
}

// 8-bit PNGs without a colour space, through libpng's simplified reader. Qt's reader first lists
// every installed image-format plugin, mapping and unmapping each plugin file: on the way to the
// first frame that costs more than the decoding, and the unmapping holds up the engine's loading
// thread. Anything else (16-bit images and colour spaces, which Qt keeps as they are, images over
// Qt's allocation limit and broken files) is left to Qt's reader: a null image here.
QImage decodePlainPng(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (namesAColourSpace(bytes))
        return {};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), size_t(bytes.size())))
        return {};
    // libpng frees what it holds itself once the reading ends or fails; freeing again is a no-op.
    const auto release = qScopeGuard([&png] { png_image_free(&png); });
    // libpng takes no side over a million pixels, so the product stays far inside the range.
    const quint64 imageBytes = quint64(png.width) * png.height * 4;
    const int limitMiB = QImageReader::allocationLimit();
    if ((png.format & PNG_FORMAT_FLAG_LINEAR) || (png.flags & PNG_IMAGE_FLAG_COLORSPACE_NOT_sRGB)
        || (limitMiB > 0 && imageBytes > quint64(limitMiB) * 1024 * 1024))
        return {};
    // QImage::Format_ARGB32 holds each pixel as one 0xAARRGGBB word.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()
        || !png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr))
        return {};
    return image;
}

} // namespace

QImage readImageFile(const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "png") {
        QImage image = decodePlainPng(path);
        if (!image.isNull())
            return image;
    }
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
    for (const auto &[kept, keptImage] : std::as_const(m_recent)) {
        if (kept == id)
            return keptImage;
    }
    // Resources only: the id names an asset, never a file of the disk.
    QImage decoded = readImageFile(QStringLiteral(":/") + id);
    if (!decoded.isNull() && qint64(decoded.width()) * decoded.height() <= keptPixelLimit) {
        if (m_recent.size() == keptImages)
            m_recent.removeFirst();
        m_recent.append({id, decoded});
    }
    return decoded;
}

QRectF visibleImageBounds(const QString &imageUrl, QQmlEngine *engine)
{
    static QHash<QString, QRectF> known;
    if (const auto it = known.constFind(imageUrl); it != known.cend())
        return *it;
    const QUrl url(imageUrl);
    QImage image;
    if (url.scheme() == QLatin1String("qrc")) {
        // The view reads assets through the engine's provider: the same decoded image serves both.
        AssetImageProvider *assets = AssetImageProvider::of(engine);
        const QString id = url.path().mid(1);
        image = assets ? assets->image(id) : readImageFile(QLatin1Char(':') + url.path());
    } else {
        image = readImageFile(url.isLocalFile() ? url.toLocalFile() : imageUrl);
    }
    // Either form of ARGB32 tells the alpha as it is; anything else is converted first.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    QRectF bounds(0, 0, 1, 1);
    const int width = image.width();
    const int height = image.height();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= 0) {
        bounds = QRectF(double(left) / image.width(), double(top) / image.height(),
                        double(right + 1 - left) / image.width(), double(bottom + 1 - top) / image.height());
    }
    known.insert(imageUrl, bounds);
    return bounds;
}

QString plainBackgroundImage()
{
    const QString path = QStringLiteral("assets/images/themes/velmorix/background_plain.jpg");
    if (currentThemeFlavor().isAlt() || !QFile::exists(QStringLiteral(":/") + path))
        return {};
    return QStringLiteral("qrc:/") + path;
}

} // namespace vx
