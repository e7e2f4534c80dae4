/*
 * Finds the image asset for a template by probing a list of candidate paths, in general from
 * specific to generic, and remembers the first hit under the filled template. Views call cached(),
 * which answers at once with a remembered path or the generic icon and starts a resolution on a
 * miss. A hit found by resolve() goes into the cache, and cacheGrew then tells views to call
 * cached() again.
 */
#include "core/alias_assets.h"

#include "core/theme_flavor.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/translation.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace vx {

namespace {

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
    // Unlike fillAliasTemplate, this takes the language part whole, so an empty one gives the
    // variant without a language.
    auto fill = [&](const QString &s, const QString &lang) {
        QString out = templ;
        out.replace(QLatin1String(kSourcePlaceholder), s);
        return out.replace(QLatin1String(kLangPlaceholder), lang);
    };

    // For "img/{{source}}{{lang}}.png" with "a" and "en" the list starts "img/a_en.png",
    // "img/a.png", "assets/images/alias/a/icon.png", "assets/images/alias/a.png".
    QStringList tries;
    tries << fill(source, langPart);
    if (hasLang)
        tries << fill(source, QString());
    if (hasSource) {
        tries << QStringLiteral("assets/images/alias/%1/icon.png").arg(source);
        tries << QStringLiteral("assets/images/alias/%1.png").arg(source);
        QStringList others;
        // A source such as "a|b" is also tried as "a" and as "b"; the full source is removed below
        // because it was tried above.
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
    // The directory is dropped here: "x/{{source}}/logo{{lang}}.png" ends with
    // "assets/images/logo_en.png" and "assets/images/logo.png".
    const QString segment = lastSegment(templ);
    tries << QStringLiteral("assets/images/") + withLang(segment, langPart);
    if (hasLang)
        tries << QStringLiteral("assets/images/") + withLang(segment, QString());
    return tries;
}

bool AliasAssets::isBundledAsset(const QString &path)
{
    // The ":/" prefix addresses Qt's compiled-in resources; a directory of that name does not
    // count.
    return QFileInfo(QStringLiteral(":/") + path).isFile();
}

AliasAssets::AliasAssets(AssetProbe probe, const LanguageSource &language, QObject *parent)
    : QObject(parent), m_probe(std::move(probe)), m_language(language)
{
}

QString AliasAssets::language() const
{
    return m_language.language();
}

QCoro::Task<std::optional<QString>> AliasAssets::resolve(QString templ, QString language, QString source)
{
    const QString key = fillAliasTemplate(templ, source, language);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        co_return *it;
    for (const QString &path : aliasAssetCandidates(templ, language, source)) {
        if (m_probe(path)) {
            const bool added = !m_cache.contains(key);
            // Stored before the signal, so that a listener calling cached() already finds the
            // path.
            m_cache.insert(key, path);
            if (added)
                Q_EMIT cacheGrew();
            co_return path;
        }
    }
    // A miss is not remembered, so the next request probes the whole list again.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AliasAssets::resolvePath(QString templ)
{
    co_return co_await resolve(templ, language(), clipboardSource());
}

QCoro::Task<QString> AliasAssets::resolveOrIcon(QString templ, QString language, QString source)
{
    const auto path = co_await resolve(templ, language, source);
    co_return path.value_or(QString::fromLatin1(kFallbackIconAsset));
}

namespace {
// The strings are taken by value so that they live in the coroutine itself; assets is not owned
// and must outlive the run. The answer is dropped, as only the cache entry matters.
QCoro::Task<> resolveInBackground(AliasAssets *assets, QString templ, QString language, QString source)
{
    co_await assets->resolveOrIcon(std::move(templ), std::move(language), std::move(source));
}
} // namespace

QString AliasAssets::cached(const QString &templ)
{
    const QString lang = language();
    const QString source = clipboardSource();
    const QString key = fillAliasTemplate(templ, source, lang);
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return *it;
    // QCoro tasks start running at once and resolve() has no suspension point, so cacheGrew may be
    // emitted before this call returns; the caller still gets the icon this time.
    startDetached(resolveInBackground(this, templ, lang, source));
    return QString::fromLatin1(kFallbackIconAsset);
}

} // namespace vx
