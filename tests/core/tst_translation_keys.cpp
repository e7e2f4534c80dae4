// Every translation key the code uses must have a text in both tables; of a
// fallback list ("the first of these that has a text") each table must hold one.
//
// The check reads src/ as text and recognises these written forms (keep to
// them so a new key is found; a key built at run time is not):
//   C++  texts.translate(QStringLiteral("key"), ...), m_texts.translate("key"), tr("key")
//        texts.translateFirstOf({QStringLiteral("a"), "b"}), trFirstOf({"a", "b"})
//        trKey("key")  for keys kept in constants or tables and translated later
//   QML  Texts.tr("key", ...), Texts.trFirstOf(["a", "b"], ...)
// In a list only the items that are one literal count. Whole comment lines
// (starting with // or *) are skipped, so examples in comments need no table
// entry.
#include "support/test_main.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// A string literal, bare or wrapped in QStringLiteral / QLatin1String / u"".
const QString kLiteral = QStringLiteral("(?:QStringLiteral\\(|QLatin1String\\(|u)?\"((?:[^\"\\\\]|\\\\.)*)\"\\)?");

// A use is the key, or the keys of a fallback list joined by "|".
using Uses = QSet<QString>;

// The items of a list that are one literal each; items built at run time are left out.
QString literalItems(const QString &items, const QRegularExpression &literal)
{
    QStringList keys;
    for (const QString &item : items.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = literal.match(item.trimmed());
        if (match.hasMatch())
            keys << match.captured(1);
    }
    return keys.join(QLatin1Char('|'));
}

Uses keysInCpp(const QString &text)
{
    Uses keys;
    static const QRegularExpression single(QStringLiteral("\\b(?:tr|translate|trKey)\\(\\s*") + kLiteral);
    for (auto it = single.globalMatch(text); it.hasNext();)
        keys.insert(it.next().captured(1));
    static const QRegularExpression list(
        QStringLiteral("\\b(?:trFirstOf|translateFirstOf)\\(\\s*(?:QStringList\\s*)?\\{([^}]*)\\}"));
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(kLiteral));
    for (auto it = list.globalMatch(text); it.hasNext();) {
        const QString use = literalItems(it.next().captured(1), whole);
        if (!use.isEmpty())
            keys.insert(use);
    }
    return keys;
}

Uses keysInQml(const QString &text)
{
    Uses keys;
    static const QRegularExpression call(QStringLiteral("\\bTexts\\.tr\\(\\s*[\"']([^\"']+)[\"']"));
    for (auto it = call.globalMatch(text); it.hasNext();)
        keys.insert(it.next().captured(1));
    static const QRegularExpression list(QStringLiteral("\\bTexts\\.trFirstOf\\(\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression whole(QStringLiteral("^[\"']([^\"']+)[\"']$"));
    for (auto it = list.globalMatch(text); it.hasNext();) {
        const QString use = literalItems(it.next().captured(1), whole);
        if (!use.isEmpty())
            keys.insert(use);
    }
    return keys;
}

// Use -> files that use it.
QMap<QString, QStringList> keysInSources(const QString &root)
{
    QMap<QString, QStringList> keys;
    QDirIterator it(root, {"*.h", "*.cpp", "*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        lines.removeIf([](const QString &line) {
            const QString t = line.trimmed();
            return t.startsWith(QLatin1String("//")) || t.startsWith(QLatin1Char('*'))
                   || t.startsWith(QLatin1String("/*"));
        });
        const QString text = lines.join(QLatin1Char('\n'));
        const Uses found = path.endsWith(".qml") ? keysInQml(text) : keysInCpp(text);
        for (const QString &key : found)
            keys[key] << QDir(root).relativeFilePath(path);
    }
    return keys;
}

QJsonObject readTable(const QString &lang)
{
    QFile file(QStringLiteral(VX_SOURCE_DIR "/lib/l10n/%1.json").arg(lang));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestTranslationKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scannerRecognisesWrittenForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("qml");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("tr") << "x = tr(\"a_key\");" << false << QStringList{"a_key"};
        QTest::newRow("translator") << "m_texts.translate(QStringLiteral(\"b_key\"), opts)" << false
                                    << QStringList{"b_key"};
        QTest::newRow("member") << "model.translate(QLatin1String(\"c_key\"))" << false << QStringList{"c_key"};
        QTest::newRow("list") << "texts.translateFirstOf({\"guest_x\", QStringLiteral(\"plain_x\")}, o)" << false
                              << QStringList{"guest_x|plain_x"};
        QTest::newRow("list built in part") << "trFirstOf({prefix + QStringLiteral(\"_x\"), \"plain_y\"})" << false
                                            << QStringList{"plain_y"};
        QTest::newRow("marked") << "constexpr auto k = trKey(\"kept_key\");" << false << QStringList{"kept_key"};
        QTest::newRow("not ours") << "qsTr(\"no\"); Str(\"no\"); attr(\"no\");" << false << QStringList{};
        QTest::newRow("qml") << "text: Texts.tr(\"qml_key\", Texts.revision)" << true << QStringList{"qml_key"};
        QTest::newRow("qml list") << "Texts.trFirstOf([\"a_title\",\n  'b'], Texts.revision)" << true
                                  << QStringList{"a_title|b"};
        QTest::newRow("qml list built in part") << "Texts.trFirstOf([purpose + \"_title\", \"code_title\"], r)" << true
                                                << QStringList{"code_title"};
        QTest::newRow("qml not ours") << "LocaleModel.language; qsTr(\"no\")" << true << QStringList{};
    }

    void scannerRecognisesWrittenForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, qml);
        QFETCH(QStringList, expected);
        QStringList found = (qml ? keysInQml(text) : keysInCpp(text)).values();
        found.sort();
        QCOMPARE(found, expected);
    }

    void tablesAreFlatTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_hans") << "zh_hans";
    }

    void tablesAreFlatTexts()
    {
        QFETCH(QString, lang);
        const QJsonObject table = readTable(lang);
        QVERIFY2(!table.isEmpty(), qPrintable(lang + " table is missing or not a JSON object"));
        for (auto it = table.begin(); it != table.end(); ++it)
            QVERIFY2(it.value().isString() && !it.value().toString().isEmpty(),
                     qPrintable(lang + ": " + it.key() + " has no text"));
    }

    void everyUsedKeyHasBothTexts()
    {
        const auto used = keysInSources(QStringLiteral(VX_SOURCE_DIR "/src"));
        QVERIFY(!used.isEmpty());
        const QJsonObject en = readTable(QStringLiteral("en"));
        const QJsonObject zh = readTable(QStringLiteral("zh_hans"));
        QStringList missing;
        const auto holdsOne = [](const QJsonObject &table, const QStringList &keys) {
            return std::any_of(keys.cbegin(), keys.cend(), [&table](const QString &key) { return table.contains(key); });
        };
        for (auto it = used.begin(); it != used.end(); ++it) {
            const QStringList keys = it.key().split(QLatin1Char('|'));
            QStringList tables;
            if (!holdsOne(en, keys))
                tables << "en";
            if (!holdsOne(zh, keys))
                tables << "zh_hans";
            if (!tables.isEmpty())
                missing << QStringLiteral("%1 (missing in %2; used in %3)")
                               .arg(it.key(), tables.join(", "), it.value().join(", "));
        }
        QVERIFY2(missing.isEmpty(), qPrintable("\n" + missing.join("\n")));
    }

    void bothTablesHoldTheSameKeys()
    {
        QStringList en = readTable(QStringLiteral("en")).keys();
        QStringList zh = readTable(QStringLiteral("zh_hans")).keys();
        QCOMPARE(zh, en);
    }
};

VX_TEST_MAIN(TestTranslationKeys)
#include "tst_translation_keys.moc"
