#include "core/app_statics.h"

#include <QSysInfo>

namespace vx {

namespace {
QString &appWordValue()
{
    static QString v = QStringLiteral("pirn");
    return v;
}
QString &clipboardSourceValue()
{
    static QString v = QStringLiteral("sorvek");
    return v;
}
} // namespace

QString appVersion() { return QStringLiteral(VX_APP_VERSION); }
QString buildNumber() { return QStringLiteral(VX_BUILD_NUMBER); }
QString bundleId() { return QStringLiteral(VX_BUNDLE_ID); }
QString osVersion() { return QSysInfo::prettyProductName(); }
QString appWord() { return appWordValue(); }
bool setAppWord(const QString &word)
{
    appWordValue() = word;
    return true;
}
QString clipboardSource() { return clipboardSourceValue(); }
bool setClipboardSource(const QString &source)
{
    clipboardSourceValue() = source;
    return true;
}
QString channel() { return QStringLiteral("seo"); }
bool isStoreBuild() { return false; }
QString valueToString(const QVariant &value) { return value.toString(); }

} // namespace vx
