#pragma once

#include <QString>

namespace vx {

// Where the system's country flag package keeps its images, one "<code>.png" per ISO code.
inline constexpr auto kSystemFlagFolder = "/usr/share/iso-flags-png-320x240";
// The bundle path under which views ask for a country's flag.
inline constexpr auto kFlagAssetPrefix = "assets/images/flag/";

// Country flags from the system's flag images, looked up by location code when asked for.
class CountryFlagFiles
{
public:
    explicit CountryFlagFiles(QString folder = QString::fromLatin1(kSystemFlagFolder));

    // The image file of a country code, empty when there is none. Codes come from the
    // backend's region ids, so anything but a plain two- or three-letter code has none.
    QString fileFor(const QString &code) const;
    // Whether an asset loads: flag assets from the flag images, the rest from the bundle.
    bool assetLoads(const QString &assetPath) const;
    // The URL a view loads an asset from.
    QString urlFor(const QString &assetPath) const;

private:
    QString flagCodeOf(const QString &assetPath) const;

    QString m_folder;
};

} // namespace vx
