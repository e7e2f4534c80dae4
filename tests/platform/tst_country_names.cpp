// Country names from the system's ISO code package, and the message catalogues they are
// translated with.
#include "support/test_main.h"

#include "platform/country_names.h"

#include <QTemporaryDir>
#include <QtEndian>

using namespace vx;

namespace {

// A message catalogue of the pairs, in the byte order asked for.
QByteArray catalogue(const QList<QPair<QByteArray, QByteArray>> &pairs, bool bigEndian = false)
{
    const auto word = [bigEndian](quint32 value) {
        QByteArray bytes(4, '\0');
        if (bigEndian)
            qToBigEndian(value, bytes.data());
        else
            qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const quint32 count = quint32(pairs.size());
    // The header is seven words of 4 bytes, so the first table starts at 28. Each table entry
    // takes 8 bytes, a length and an offset. With two pairs the second table starts at 44 and the
    // strings at 60.
    const quint32 originals = 28;
    const quint32 translations = originals + count * 8;
    quint32 text = translations + count * 8;
    QByteArray head = word(0x950412de) + word(0) + word(count) + word(originals) + word(translations) + word(0) + word(0);
    QByteArray tables, strings;
    for (const auto &pair : pairs) {
        // The length leaves out the closing zero byte, but the offset has to step over it. With an
        // empty original and "Japan", the originals lie at 60 and 61, and the first translation
        // starts at 67.
        tables += word(quint32(pair.first.size())) + word(text);
        strings += pair.first + '\0';
        text += quint32(pair.first.size()) + 1;
    }
    // A second pass, because the table of translations follows the whole table of originals; text
    // simply runs on from the last original.
    for (const auto &pair : pairs) {
        tables += word(quint32(pair.second.size())) + word(text);
        strings += pair.second + '\0';
        text += quint32(pair.second.size()) + 1;
    }
    return head + tables + strings;
}

} // namespace

class TestCountryNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The names come from the package installed on the system, so these rows need it to be there.
    // A code that is unknown, empty or three letters long gives an empty name, and lower case is
    // accepted.
    void systemNames_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::newRow("english") << "JP" << "en" << "Japan";
        QTest::newRow("lower-case code") << "de" << "en" << "Germany";
        QTest::newRow("the short form") << "BO" << "en" << "Bolivia";
        QTest::newRow("chinese") << "JP" << "zh_hans" << "日本";
        QTest::newRow("chinese, another") << "DE" << "zh_hans" << "德国";
        QTest::newRow("no such country") << "XX" << "en" << "";
        QTest::newRow("empty") << "" << "zh_hans" << "";
        QTest::newRow("three letters") << "JPN" << "en" << "";
    }
    void systemNames()
    {
        QFETCH(QString, code);
        QFETCH(QString, lang);
        QFETCH(QString, name);
        CountryNames names;
        QCOMPARE(names.nameOf(code, lang), name);
    }

    void theListIsWholeAndOrderedByName()
    {
        CountryNames names;
        const auto english = names.countries(QStringLiteral("en"));
        // A lower bound and not an exact number, so the test does not depend on one edition of the
        // list; the real size is printed on failure.
        QVERIFY2(english.size() > 240, qPrintable(QString::number(english.size())));
        const auto afghanistan = std::find_if(english.begin(), english.end(),
                                              [](const auto &entry) { return entry.first == QLatin1String("AF"); });
        const auto zimbabwe = std::find_if(english.begin(), english.end(),
                                           [](const auto &entry) { return entry.first == QLatin1String("ZW"); });
        QVERIFY(afghanistan != english.end() && zimbabwe != english.end());
        // Both iterators point into the same list, so comparing them compares positions. The check
        // above has to come first, since end() would also compare as a position.
        QVERIFY(afghanistan < zimbabwe);
        // Equal sizes show that a country is not left out of the Chinese list for want of a
        // translation.
        QCOMPARE(names.countries(QStringLiteral("zh_hans")).size(), english.size());
    }

    // Without the package every name is unknown, and nothing fails.
    void missingFilesGiveNoNames()
    {
        CountryNames names(QStringLiteral("/nonexistent/list.json"), QStringLiteral("/nonexistent/names.mo"));
        QCOMPARE(names.nameOf(QStringLiteral("JP"), QStringLiteral("en")), QString());
        QVERIFY(names.countries(QStringLiteral("zh_hans")).isEmpty());
    }

    // A name the catalogue lacks is given in English.
    void chineseFallsBackToEnglish()
    {
        QTemporaryDir dir;
        const QString mo = dir.filePath(QStringLiteral("names.mo"));
        QFile file(mo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(catalogue({{"Japan", "日本"}}));
        // Closing writes out what is still buffered, so the file is complete before CountryNames
        // gets its path.
        file.close();
        // The country list is the system's real one and only the catalogue is reduced, so DE is a
        // known country whose translation is missing.
        CountryNames names(QString::fromLatin1(kIsoCountryList), mo);
        QCOMPARE(names.nameOf(QStringLiteral("JP"), QStringLiteral("zh_hans")), QStringLiteral("日本"));
        QCOMPARE(names.nameOf(QStringLiteral("DE"), QStringLiteral("zh_hans")), QStringLiteral("Germany"));
    }

    void catalogues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("entries");
        // The pair with the empty original is the catalogue's header and not a message, which is
        // why two pairs count as one entry.
        const QList<QPair<QByteArray, QByteArray>> two{{"", "header"}, {"Japan", "日本"}};
        QTest::newRow("little-endian") << catalogue(two) << 1;
        QTest::newRow("big-endian") << catalogue(two, true) << 1;
        QTest::newRow("empty") << QByteArray() << 0;
        // 64 bytes are more than the 28 of a header, so this data is turned down for its content
        // and not for its length.
        QTest::newRow("wrong magic") << QByteArray(64, 'x') << 0;
        QByteArray cut = catalogue(two);
        // The last string takes 7 bytes with its zero, so cutting 10 also reaches into the one
        // before it.
        cut.chop(10);
        QTest::newRow("cut short") << cut << 0;
        QByteArray huge = catalogue(two);
        // Byte 8 is the third word, the count. Multiplied by the 8 bytes of an entry it no longer
        // fits in 32 bits, so a table end computed in that width would wrap round to a small
        // number.
        qToLittleEndian(quint32(0x7fffffff), huge.data() + 8);
        QTest::newRow("count past the end") << huge << 0;
    }
    void catalogues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, entries);
        const QHash<QString, QString> messages = readMessageCatalogue(data);
        QCOMPARE(messages.size(), entries);
        if (entries)
            QCOMPARE(messages.value(QStringLiteral("Japan")), QStringLiteral("日本"));
    }
};

VX_TEST_MAIN(TestCountryNames)
#include "tst_country_names.moc"
