#pragma once

#include "support/recording_http_server.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace vx::test {

// A small red square as PNG bytes.
inline QByteArray pngBytes(int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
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
