#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class LanguageSource;

inline constexpr auto kSourcePlaceholder = "{{source}}";
inline constexpr auto kLangPlaceholder = "{{lang}}";
// Shown wherever a brand image is not (yet) known.
inline constexpr auto kFallbackIconAsset = "assets/images/icon.png";

// The template filled with a source and "_" + language (the cache key).
QString fillAliasTemplate(const QString &templ, const QString &source, const QString &language);
// Every asset path a resolution would try, in order (the path of the first that exists wins).
QStringList aliasAssetCandidates(const QString &templ, const QString &language,
                                 const QString &source);

// Turns image templates with "{{source}}" and "{{lang}}" into the paths of assets that exist,
// falling back to more general images; answers are remembered per filled template.
class AliasAssets : public QObject
{
    Q_OBJECT

public:
    // Whether an asset path ("assets/...") exists.
    using AssetProbe = std::function<bool(const QString &path)>;
    // The probe of the running client: the compiled-in resources.
    static bool isBundledAsset(const QString &path);

    AliasAssets(AssetProbe probe, const LanguageSource &language, QObject *parent = nullptr);

    // The language the templates are filled with.
    QString language() const;

    QCoro::Task<std::optional<QString>> resolve(QString templ, QString language, QString source);
    // With the current language and source.
    QCoro::Task<std::optional<QString>> resolvePath(QString templ);
    // The resolved path, or the generic icon.
    QCoro::Task<QString> resolveOrIcon(QString templ, QString language, QString source);
    // For builds: the remembered path, else the generic icon while a resolution starts.
    QString cached(const QString &templ);

Q_SIGNALS:
    // A resolution stored a new answer (views re-read cached()).
    void cacheGrew();

private:
    AssetProbe m_probe;
    const LanguageSource &m_language;
    QHash<QString, QString> m_cache;
};

} // namespace vx
