#pragma once

#include <QString>
#include <QVariant>

namespace vx {

// App, brand and build statics: computed at first read, then kept.
QString appVersion();
QString buildNumber();
QString bundleId();
QString osVersion();
QString appWord();
// Outside input: accepted only as 1 to 32 letters, digits, "_" or "-"; answers whether it was taken.
bool setAppWord(const QString &word);
QString clipboardSource();
bool setClipboardSource(const QString &source);
QString channel();
bool isStoreBuild();
constexpr bool isMobilePlatform() { return false; }
constexpr bool isDesktopPlatform() { return true; }

// The shared one-line text form of a value.
QString valueToString(const QVariant &value);

} // namespace vx
