#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace vx {

// Reads an image file with the format its name gives. Without a format, Qt's reader asks every
// installed image-format plugin whether it knows the file, loading each one; PNG needs none and
// JPEG its own. A file whose name gives no format, or the wrong one, is detected as usual.
QImage readImageFile(const QString &path);

// "image://asset/<path>": an asset of the resources, read by readImageFile at its own size.
class AssetImageProvider : public QQuickImageProvider
{
public:
    static constexpr auto providerId = "asset";

    AssetImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace vx
