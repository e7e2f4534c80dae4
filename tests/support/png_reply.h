#pragma once

#include "support/recording_http_server.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace vx::test {

// A red picture of that size as PNG bytes.
inline QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small red square as PNG bytes.
inline QByteArray pngBytes(int side = 8)
{
    return pngBytes(side, side);
}

// A picture answer, as an image server gives it.
inline HttpReply pngReply(const QByteArray &bytes = pngBytes())
{
    HttpReply reply;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = bytes;
    return reply;
}

} // namespace vx::test
