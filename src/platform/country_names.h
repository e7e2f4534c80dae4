#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace vx {

// Where the system's ISO code package keeps its country list and its Chinese names.
inline constexpr auto kIsoCountryList = "/usr/share/iso-codes/json/iso_3166-1.json";
inline constexpr auto kIsoCountryChineseNames = "/usr/share/locale/zh_CN/LC_MESSAGES/iso_3166-1.mo";

// Country names by ISO code, in English and simplified Chinese, from the system's ISO code
// package; read at first use. A name the Chinese catalogue lacks is given in English.
class CountryNames
{
public:
    explicit CountryNames(QString listFile = QString::fromLatin1(kIsoCountryList),
                          QString chineseCatalogue = QString::fromLatin1(kIsoCountryChineseNames));

    // The name of a two-letter code (any case) in lang ("en", "zh_hans"); empty when the code
    // names no country.
    QString nameOf(const QString &code, const QString &lang) const;
    // Every country as (code, name in lang), ordered by name.
    QList<QPair<QString, QString>> countries(const QString &lang) const;

private:
    void ensureLoaded() const;

    QString m_listFile;
    QString m_catalogueFile;
    mutable bool m_loaded = false;
    // Upper-case code -> English name, and the list order.
    mutable QHash<QString, QString> m_english;
    mutable QStringList m_codes;
    // English name -> Chinese name.
    mutable QHash<QString, QString> m_chinese;
};

// The translations of a GNU message catalogue (.mo) file: original -> translation; empty when
// the file is missing or malformed.
QHash<QString, QString> readMessageCatalogue(const QByteArray &data);

} // namespace vx
