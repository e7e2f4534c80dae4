/*
 * Answers country names from two system files: a JSON list gives codes and English names, and a
 * compiled message catalogue maps each English name to its Chinese one. Both public queries first
 * call ensureLoaded, which fills the shared maps once; after that they work from memory. A file
 * that cannot be read counts as empty, so a missing list means no countries and a missing
 * catalogue means English names.
 */
#include "platform/country_names.h"

#include "core/translation.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace vx {

namespace {

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QHash<QString, QString> readMessageCatalogue(const QByteArray &data)
{
    QHash<QString, QString> messages;
    // The header words read below end at byte 20 (the last one starts at 16); anything shorter
    // cannot be a catalogue.
    if (data.size() < 20)
        return messages;
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    // The magic number is read as little-endian first; if it comes out byte-swapped, the file was
    // written big-endian and all later words are read that way.
    const quint32 magic = qFromLittleEndian<quint32>(bytes);
    bool little = true;
    if (magic == 0xde120495u)
        little = false;
    else if (magic != 0x950412deu)
        return messages;
    const auto word = [&](qsizetype at) -> std::optional<quint32> {
        if (at < 0 || at + 4 > data.size())
            return std::nullopt;
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    // A table row is 8 bytes, length then offset. With the table at 28, row 2 has its length at 44
    // and its offset at 48. The sum is taken in qsizetype, so on 64-bit systems two large 32-bit
    // values cannot wrap past the size check.
    const auto text = [&](qsizetype table, quint32 index) -> std::optional<QString> {
        const auto length = word(table + qsizetype(index) * 8);
        const auto offset = word(table + qsizetype(index) * 8 + 4);
        if (!length || !offset || qsizetype(*offset) + qsizetype(*length) > data.size())
            return std::nullopt;
        return QString::fromUtf8(data.constData() + *offset, qsizetype(*length));
    };
    const auto count = word(8);
    const auto originals = word(12);
    const auto translations = word(16);
    if (!count || !originals || !translations)
        return messages;
    const qsizetype tableSize = qsizetype(*count) * 8;
    // Checked before the loop, so a corrupt count cannot start a long run over rows that do not
    // exist.
    if (qsizetype(*originals) + tableSize > data.size() || qsizetype(*translations) + tableSize > data.size())
        return messages;
    for (quint32 i = 0; i < *count; ++i) {
        const auto original = text(*originals, i);
        const auto translation = text(*translations, i);
        // One bad row discards the whole catalogue, including the rows already read.
        if (!original || !translation)
            return {};
        // The entry with an empty original holds the catalogue's own header, not a translation.
        if (!original->isEmpty())
            messages.insert(*original, *translation);
    }
    return messages;
}

CountryNames::CountryNames(QString listFile, QString chineseCatalogue)
    : m_listFile(std::move(listFile)), m_catalogueFile(std::move(chineseCatalogue))
{
}

void CountryNames::ensureLoaded() const
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or broken file is not read again on every query.
    m_loaded = true;
    const QJsonArray list = QJsonDocument::fromJson(readWhole(m_listFile)).object().value(QStringLiteral("3166-1")).toArray();
    for (const QJsonValue &entry : list) {
        const QJsonObject country = entry.toObject();
        const QString code = country.value(QStringLiteral("alpha_2")).toString().toUpper();
        // The short form where the list has one ("Bolivia" before its formal name).
        QString name = country.value(QStringLiteral("common_name")).toString();
        if (name.isEmpty())
            name = country.value(QStringLiteral("name")).toString();
        // The first entry of a code wins. Skipping repeats also keeps m_codes free of duplicates
        // and in step with m_english.
        if (code.size() != 2 || name.isEmpty() || m_english.contains(code))
            continue;
        m_english.insert(code, name);
        m_codes << code;
    }
    m_chinese = readMessageCatalogue(readWhole(m_catalogueFile));
}

QString CountryNames::nameOf(const QString &code, const QString &lang) const
{
    ensureLoaded();
    const QString english = m_english.value(code.trimmed().toUpper());
    if (english.isEmpty() || lang != QLatin1String(kLangSimplifiedChinese))
        return english;
    // The English name is both the key and the fallback.
    return m_chinese.value(english, english);
}

QList<QPair<QString, QString>> CountryNames::countries(const QString &lang) const
{
    ensureLoaded();
    QList<QPair<QString, QString>> list;
    list.reserve(m_codes.size());
    for (const QString &code : std::as_const(m_codes))
        list.append({code, nameOf(code, lang)});
    // Names are compared by the rules of the language they are shown in, since plain code point
    // order would not suit Chinese names or accented letters.
    QCollator collator(lang == QLatin1String(kLangSimplifiedChinese) ? QLocale(QLocale::Chinese, QLocale::China)
                                                                     : QLocale(QLocale::English));
    std::stable_sort(list.begin(), list.end(),
                     [&collator](const auto &a, const auto &b) { return collator.compare(a.second, b.second) < 0; });
    return list;
}

} // namespace vx
