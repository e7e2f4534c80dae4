#pragma once

#include "core/translation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Texts that are their keys: what a reader does with them, not the wording, is under test.
class KeyTexts final : public Translator
{
public:
    QString language() const override { return QStringLiteral("en"); }
    QString translate(const QString &key, const TrOptions & = {}) const override { return key; }
    QString translateFirstOf(const QStringList &keys, const TrOptions & = {}) const override { return keys.value(0); }
};

// Stops the process with a message libFuzzer reports as a crash: a broken property.
[[noreturn]] void fail(const QString &what);

} // namespace vx::fuzz
