#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace vx::fuzz {

// The input as raw bytes (no copy; valid during the call).
inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input read as UTF-8 text (malformed sequences become replacement characters).
inline QString textOf(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Stops the process with a message libFuzzer reports as a crash: a broken property.
[[noreturn]] void fail(const QString &what);

} // namespace vx::fuzz
