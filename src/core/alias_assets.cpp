#include "core/alias_assets.h"

#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/async.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace vx {

namespace {

QHash<QString, QString> &aliasAssetCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

AssetProbe &probeSlot()
{
    static AssetProbe probe;
    return probe;
}

CurrentLanguageSeam &languageSlot()
{
    static CurrentLanguageSeam seam;
    return seam;
}

std::function<void()> &listenerSlot()
{
    static std::function<void()> listener;
    return listener;
}

bool assetExists(const QString &path)
{
    if (probeSlot())
        return probeSlot()(path);
    return QFileInfo(QStringLiteral(":/") + path).isFile();
}

QString lastSegment(const QString &templ)
{
    const qsizetype slash = templ.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? templ : templ.mid(slash + 1);
}

void appendOnce(QStringList &list, const QString &value)
{
    if (!list.contains(value))
        list << value;
}

QString withLang(const QString &text, const QString &lang)
{
    QString out = text;
    return out.replace(QLatin1String(kLangPlaceholder), lang);
}

} // namespace

QString fillAliasTemplate(const QString &templ, const QString &source, const QString &language)
{
    QString out = templ;
    out.replace(QLatin1String(kSourcePlaceholder), source);
    out.replace(QLatin1String(kLangPlaceholder), QStringLiteral("_") + language);
    return out;
}

QStringList aliasAssetCandidates(const QString &templ, const QString &language,
                                 const QString &source)
{
    const bool hasLang = templ.contains(QLatin1String(kLangPlaceholder));
    const bool hasSource = templ.contains(QLatin1String(kSourcePlaceholder));
    const QString langPart = QStringLiteral("_") + language;
    auto fill = [&](const QString &s, const QString &lang) {
        QString out = templ;
        out.replace(QLatin1String(kSourcePlaceholder), s);
        return out.replace(QLatin1String(kLangPlaceholder), lang);
    };

    QStringList tries;
    tries << fill(source, langPart);
    if (hasLang)
        tries << fill(source, QString());
    if (hasSource) {
        tries << QStringLiteral("assets/images/alias/%1/icon.png").arg(source);
        tries << QStringLiteral("assets/images/alias/%1.png").arg(source);
        QStringList others;
        for (const QString &piece : source.split(QLatin1Char('|')))
            appendOnce(others, piece);
        appendOnce(others, QString::fromLatin1(kSorvekWord));
        appendOnce(others, QString::fromLatin1(kPirnWord));
        others.removeAll(source);
        for (const QString &s : others) {
            tries << fill(s, langPart);
            if (hasLang)
                tries << fill(s, QString());
            tries << QStringLiteral("assets/images/alias/%1/icon.png").arg(s);
            tries << QStringLiteral("assets/images/alias/%1.png").arg(s);
        }
    }
    const QString segment = lastSegment(templ);
    tries << QStringLiteral("assets/images/") + withLang(segment, langPart);
    if (hasLang)
        tries << QStringLiteral("assets/images/") + withLang(segment, QString());
    return tries;
}

QCoro::Task<std::optional<QString>> resolveAliasAsset(QString templ, QString language,
                                                      QString source)
{
    const QString key = fillAliasTemplate(templ, source, language);
    auto &cache = aliasAssetCache();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        co_return *it;
    for (const QString &path : aliasAssetCandidates(templ, language, source)) {
        if (assetExists(path)) {
            const bool added = !cache.contains(key);
            cache.insert(key, path);
            if (added && listenerSlot())
                listenerSlot()();
            co_return path;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> resolveAssetPath(QString templ)
{
    co_return co_await resolveAliasAsset(templ, aliasCurrentLanguage(), clipboardSource());
}

QCoro::Task<QString> resolveAssetOrIcon(QString templ, QString language, QString source)
{
    const auto path = co_await resolveAliasAsset(templ, language, source);
    co_return path.value_or(QString::fromLatin1(kFallbackIconAsset));
}

namespace {
QCoro::Task<> resolveInBackground(QString templ, QString language, QString source)
{
    co_await resolveAssetOrIcon(std::move(templ), std::move(language), std::move(source));
}
} // namespace

QString cachedAliasAsset(const QString &templ)
{
    const QString language = aliasCurrentLanguage();
    const QString source = clipboardSource();
    const QString key = fillAliasTemplate(templ, source, language);
    if (const auto it = aliasAssetCache().constFind(key); it != aliasAssetCache().constEnd())
        return *it;
    startDetached(resolveInBackground(templ, language, source));
    return QString::fromLatin1(kFallbackIconAsset);
}

void setAssetProbe(AssetProbe probe)
{
    probeSlot() = std::move(probe);
}

void setCurrentLanguageSeam(CurrentLanguageSeam seam)
{
    languageSlot() = std::move(seam);
}

QString aliasCurrentLanguage()
{
    if (languageSlot())
        return languageSlot()();
    return currentLanguage();
}

void setAliasCacheListener(std::function<void()> listener)
{
    listenerSlot() = std::move(listener);
}

void clearAliasAssetCacheForTests()
{
    aliasAssetCache().clear();
}

} // namespace vx
