/*
 * Turns asset paths into loadable files: a path under the flag prefix is cut down to its code,
 * which is checked and looked up in the flag folder, while other paths go to the Qt resources. The
 * disk is asked on each call; nothing is cached.
 */
#include "platform/country_flags.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace vx {

CountryFlagFiles::CountryFlagFiles(QString folder) : m_folder(std::move(folder)) {}

QString CountryFlagFiles::fileFor(const QString &code) const
{
    // Lower case only: "cn" passes, while "CN" or "../x" never becomes part of a path.
    static const QRegularExpression plainCode(QStringLiteral("^[a-z]{2,3}$"));
    if (!plainCode.match(code).hasMatch())
        return {};
    const QString path = m_folder + QLatin1Char('/') + code + QStringLiteral(".png");
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0 ? path : QString();
}

QString CountryFlagFiles::flagCodeOf(const QString &assetPath) const
{
    const QString prefix = QString::fromLatin1(kFlagAssetPrefix);
    if (!assetPath.startsWith(prefix) || !assetPath.endsWith(QStringLiteral(".png")))
        return {};
    // The 4 is the length of ".png": "assets/images/flag/cn.png" has 25 characters, the prefix 19,
    // which leaves 2 for "cn".
    return assetPath.mid(prefix.size(), assetPath.size() - prefix.size() - 4);
}

bool CountryFlagFiles::assetLoads(const QString &assetPath) const
{
    if (assetPath.startsWith(QString::fromLatin1(kFlagAssetPrefix)))
        return !fileFor(flagCodeOf(assetPath)).isEmpty();
    const QFileInfo info(QStringLiteral(":/") + assetPath);
    return info.exists() && info.size() > 0;
}

QString CountryFlagFiles::urlFor(const QString &assetPath) const
{
    if (assetPath.isEmpty())
        return {};
    if (assetPath.startsWith(QString::fromLatin1(kFlagAssetPrefix))) {
        const QString file = fileFor(flagCodeOf(assetPath));
        return file.isEmpty() ? QString() : QUrl::fromLocalFile(file).toString();
    }
    return QStringLiteral("qrc:/") + assetPath;
}

} // namespace vx
