#pragma once

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

inline constexpr auto kSourcePlaceholder = "{{source}}";
inline constexpr auto kLangPlaceholder = "{{lang}}";
// Shown wherever a brand image is not (yet) known.
inline constexpr auto kFallbackIconAsset = "assets/images/icon.png";

// Turns an image template with "{{source}}" and "{{lang}}" into the path of an asset that
// exists, falling back to more general images; answers are remembered per filled template.
QCoro::Task<std::optional<QString>> resolveAliasAsset(QString templ, QString language,
                                                      QString source);
// With the current language and source.
QCoro::Task<std::optional<QString>> resolveAssetPath(QString templ);
// The resolved path, or the generic icon.
QCoro::Task<QString> resolveAssetOrIcon(QString templ, QString language, QString source);
// For builds: the remembered path, else the generic icon while a resolution starts.
QString cachedAliasAsset(const QString &templ);

// The template filled with a source and "_" + language (the cache key).
QString fillAliasTemplate(const QString &templ, const QString &source, const QString &language);
// Every asset path a resolution would try, in order (the path of the first that exists wins).
QStringList aliasAssetCandidates(const QString &templ, const QString &language,
                                 const QString &source);

// Seams for tests. The probe answers whether an asset path ("assets/...") exists; by default it
// looks in the compiled-in resources. The language is currentLanguage() unless replaced.
using AssetProbe = std::function<bool(const QString &path)>;
void setAssetProbe(AssetProbe probe);
using CurrentLanguageSeam = std::function<QString()>;
void setCurrentLanguageSeam(CurrentLanguageSeam seam);
QString aliasCurrentLanguage();

// Told when a resolution stores a new cache entry (views re-read cachedAliasAsset).
void setAliasCacheListener(std::function<void()> listener);
// Tests only: forget every remembered answer.
void clearAliasAssetCacheForTests();

} // namespace vx
