// The key table: one name per key in each store, and typed reads that answer the table's default
// for a missing key or for a value stored with another type.
#include "support/task_runner.h"
#include "support/test_main.h"

#include "core/storage_keys.h"
#include "platform/preference_store.h"

#include <QSet>
#include <QTest>

using namespace vx;

namespace {

// What a typed read of the row answers, as text, after the store holds `stored` (or nothing).
QString readAsText(PreferenceStore &store, const StorageKeyRow &row)
{
    switch (row.type) {
    case KeyType::Bool:
        // Only the exact text "true" gives a true default; any other fallback text gives false.
        return store.value(BoolPref{row.name, QLatin1String(row.fallback) == QLatin1String("true")}) ? "true" : "false";
    case KeyType::Int:
        // The fallback text is parsed and printed again, while the test expects the raw text. An
        // Int row must therefore hold plain decimal digits: "007" would read back as "7" and fail.
        return QString::number(store.value(IntPref{row.name, QByteArray(row.fallback).toLongLong()}));
    default:
        return store.value(TextPref{row.name, row.fallback});
    }
}

} // namespace

class TestStorageKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesAreUniquePerStore()
    {
        QSet<QString> seen[2];
        for (const StorageKeyRow &row : storageKeyTable()) {
            // The comparison serves as the index: 1 for Secure, 0 for any other store. The same
            // name may thus appear once in each set, but not twice in one.
            QSet<QString> &names = seen[row.store == KeyStore::Secure];
            QVERIFY2(!names.contains(QLatin1String(row.name)), row.name);
            names.insert(QLatin1String(row.name));
        }
    }

    void absentAndMistypedValuesReadAsTheDefault_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("mistyped");
        const auto rows = storageKeyTable();
        for (int i = 0; i < int(rows.size()); ++i) {
            // Rows of other stores are skipped without renumbering, so i stays a valid index into
            // the full table when the test looks the row up again.
            if (rows[i].store != KeyStore::Preferences)
                continue;
            QTest::addRow("%s absent", rows[i].name) << i << false;
            QTest::addRow("%s mistyped", rows[i].name) << i << true;
        }
    }
    void absentAndMistypedValuesReadAsTheDefault()
    {
        QFETCH(int, row);
        QFETCH(bool, mistyped);
        const StorageKeyRow &key = storageKeyTable()[row];
        PreferenceStore store(PreferenceFallback::Forced);
        QVERIFY(test::runTask(store.initPreferenceStore()));
        if (mistyped) {
            const QString name = QString::fromLatin1(key.name);
            // The stored value has the wrong type on purpose: a Text key gets the integer 7, and
            // Bool and Int keys get the string "7". As "7" also parses as a number, an Int read
            // that converted strings would answer 7 instead of the default.
            if (key.type == KeyType::Text)
                QVERIFY(test::runTask(store.setPrefInt(name, 7)));
            else
                QVERIFY(test::runTask(store.setPrefString(name, QStringLiteral("7"))));
        }
        // Bool fallbacks are normalised to "true" or "false" as readAsText does; the other types
        // compare with the table's own text.
        const QString expected = key.type == KeyType::Bool && QLatin1String(key.fallback) != QLatin1String("true")
                                     ? QStringLiteral("false")
                                     : QString::fromLatin1(key.fallback);
        QCOMPARE(readAsText(store, key), expected);
    }

    void typedWritesReadBack()
    {
        PreferenceStore store(PreferenceFallback::Forced);
        QVERIFY(test::runTask(store.initPreferenceStore()));
        // False is the opposite of this key's default, so the read below proves the write took
        // effect, and the true read after removal proves the default came back.
        QVERIFY(test::runTask(store.set(pref::globalMode, false)));
        QVERIFY(test::runTask(store.set(pref::lastCcc, 1234)));
        QVERIFY(test::runTask(store.set(pref::dnsMode, QStringLiteral("show"))));
        QCOMPARE(store.value(pref::globalMode), false);
        QCOMPARE(store.value(pref::lastCcc), 1234);
        QCOMPARE(store.value(pref::dnsMode), QStringLiteral("show"));
        QVERIFY(test::runTask(store.remove(pref::globalMode)));
        QVERIFY(!store.has(pref::globalMode));
        QCOMPARE(store.value(pref::globalMode), true);
    }
};

VX_TEST_MAIN(TestStorageKeys)
#include "tst_storage_keys.moc"
