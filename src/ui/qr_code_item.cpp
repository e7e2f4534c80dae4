/*
 * Encodes a text into an image of one pixel per module and paints it enlarged. Encoding happens
 * when the text changes; repaints only scale the stored image. Without an image, the item paints
 * nothing.
 */
#include "ui/qr_code_item.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace vx {

std::optional<QImage> encodeQrModules(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray data = text.toUtf8();
    // The deleter frees the code on each return path. Version 0 lets the library pick the smallest
    // symbol that fits the bytes.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int width = code->width;
    QImage image(width, width, QImage::Format_RGB32);
    // The lowest bit of a module's byte holds its colour; the other bits are masked off.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (code->data[y * width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Encoded before the signal, because textChanged also announces valid.
    m_modules = encodeQrModules(text);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    if (!m_modules)
        return;
    const int side = int(qMin(width(), height()));
    const int modules = m_modules->width() + 4;
    // A whole factor keeps the modules equally large. In a 210-pixel square, 21 modules plus 4
    // quiet ones make 25, so the scale is 8, 200 pixels are drawn and 5 remain on each side.
    const int scale = qMax(1, side / modules);
    const int drawn = scale * modules;
    const int left = (int(width()) - drawn) / 2;
    const int top = (int(height()) - drawn) / 2;
    painter->fillRect(QRect(left, top, drawn, drawn), Qt::white);
    painter->drawImage(QRect(left + 2 * scale, top + 2 * scale, m_modules->width() * scale, m_modules->height() * scale),
                       *m_modules);
}

} // namespace vx
