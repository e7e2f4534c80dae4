/*
 * Exercises how an asset template with {{source}} and {{lang}} placeholders becomes the path of an
 * existing file. The tests replace the existence check with a lambda that logs the paths probed
 * and answers from a set, so the order of fallbacks can be compared exactly. Lookups are
 * coroutines: a test starts one detached, lets the event loop run until an optional is filled,
 * then looks at the answer and at the log. The later tests cover the remembered answers, the
 * synchronous cached() lookup and the icon used when nothing is found.
 */
#include "support/test_main.h"

#include "core/alias_assets.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "support/fixed_language.h"

#include <QSignalSpy>

#include <memory>

using namespace vx;

namespace {
// Runs a resolution to its end and hands back its answer.
QCoro::Task<> resolveInto(AliasAssets &assets, QString templ, QString lang, QString source,
                          std::optional<std::optional<QString>> *out)
{
    *out = co_await assets.resolve(templ, lang, source);
}
} // namespace

// QtTest calls init() before each test function and each data row, so the log, the set of files
// and the resolver start fresh every time.
class TestAliasAssets : public QObject
{
    Q_OBJECT

    QStringList m_tried;
    // Paths the fake existence check reports as present. Empty means every probe fails.
    QSet<QString> m_existing;
    // The resolver is built with this object, and a later change to its value must show in
    // resolvePath() and cached().
    test::FixedLanguage m_language;
    std::unique_ptr<AliasAssets> m_assets;

    // Turns the asynchronous lookup into a blocking call. The outer optional tells whether the
    // coroutine has finished, the inner one whether a path was found, so "finished without a
    // match" is not mistaken for "still running".
    std::optional<QString> resolve(const QString &templ, const QString &lang, const QString &source)
    {
        std::optional<std::optional<QString>> out;
        startDetached(resolveInto(*m_assets, templ, lang, source, &out));
        // The detached coroutine holds a pointer to the local out. Aborting on a timeout, rather
        // than returning, keeps it from writing to a dead stack frame later.
        if (!QTest::qWaitFor([&] { return out.has_value(); }, 2000))
            qFatal("resolution did not finish");
        return *out;
    }

private Q_SLOTS:
    void init()
    {
        m_tried.clear();
        m_existing.clear();
        m_language.value = QStringLiteral("en");
        // A new resolver also drops the remembered answers; otherwise a path found by one test
        // could be served to the next without a probe.
        m_assets = std::make_unique<AliasAssets>(
            [this](const QString &path) {
                m_tried << path;
                return m_existing.contains(path);
            },
            m_language);
    }

    void triesEveryFallbackInOrder()
    {
        const QString templ = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");
        QCOMPARE(resolve(templ, QStringLiteral("en"), QStringLiteral("x")), std::nullopt);
        // For one source the order is: the name with the language, the name without it, icon.png
        // in the same folder, then the folder name itself as a .png. The given source x goes
        // first, then sorvek, then pirn, and finally the bare file name directly under
        // assets/images. That makes 3 * 4 + 2 = 14 probes.
        const QStringList expected{
            "assets/images/alias/x/logo_en.png",      "assets/images/alias/x/logo.png",
            "assets/images/alias/x/icon.png",         "assets/images/alias/x.png",
            "assets/images/alias/sorvek/logo_en.png", "assets/images/alias/sorvek/logo.png",
            "assets/images/alias/sorvek/icon.png",    "assets/images/alias/sorvek.png",
            "assets/images/alias/pirn/logo_en.png",   "assets/images/alias/pirn/logo.png",
            "assets/images/alias/pirn/icon.png",      "assets/images/alias/pirn.png",
            "assets/images/logo_en.png",              "assets/images/logo.png",
        };
        QCOMPARE(m_tried, expected);
        // Nothing is remembered for a failure: the next call probes again.
        m_tried.clear();
        resolve(templ, QStringLiteral("en"), QStringLiteral("x"));
        QCOMPARE(m_tried.size(), expected.size());
    }

    void otherSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("sources");
        // A joined source is tried whole before its parts, and the two default sources follow.
        QTest::newRow("joined") << "a|b" << QStringList{"a|b", "a", "b", "sorvek", "pirn"};
        // A source that is itself one of the defaults moves to the front and is not tried a second
        // time.
        QTest::newRow("sorvek") << "sorvek" << QStringList{"sorvek", "pirn"};
        QTest::newRow("pirn") << "pirn" << QStringList{"pirn", "sorvek"};
    }
    void otherSources()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, sources);
        // The candidate list is computed without a resolver or any probe, so this test needs no
        // event loop.
        const QStringList tries = aliasAssetCandidates(QStringLiteral("assets/images/alias/{{source}}/icon.png"),
                                                       QStringLiteral("en"), source);
        QStringList seen;
        for (const QString &t : tries) {
            if (!t.startsWith(QLatin1String("assets/images/alias/")))
                continue;
            // 20 is the length of "assets/images/alias/". What is left starts with the source, as
            // in "a/icon.png" or "a.png".
            QString s = t.mid(20);
            // "a/icon.png" gives the part before the slash; "a.png" has no slash and loses its
            // four-character extension. Both give "a", so the duplicate check below folds them
            // into one entry.
            s = s.contains(QLatin1Char('/')) ? s.section(QLatin1Char('/'), 0, 0) : s.chopped(4);
            if (!seen.contains(s))
                seen << s;
        }
        QCOMPARE(seen, sources);
    }

    void templateWithoutPlaceholders()
    {
        m_existing = {QStringLiteral("assets/images/plain.png")};
        QCOMPARE(resolve(QStringLiteral("assets/x/plain.png"), QStringLiteral("en"), QStringLiteral("s")),
                 std::optional<QString>(QStringLiteral("assets/images/plain.png")));
        // With nothing to fill in, the source and language add no candidates: the path is tried as
        // written, then its file name under assets/images.
        QCOMPARE(m_tried, (QStringList{"assets/x/plain.png", "assets/images/plain.png"}));
    }

    void rememberedAnswerServesTheSameFilledKey()
    {
        m_existing = {QStringLiteral("assets/images/alias/s/brand_en.png")};
        QCOMPARE(resolve(QStringLiteral("assets/images/alias/{{source}}/brand{{lang}}.png"),
                         QStringLiteral("en"), QStringLiteral("s")),
                 std::optional<QString>(QStringLiteral("assets/images/alias/s/brand_en.png")));
        m_tried.clear();
        // With the files gone, a new probe would find nothing, so a correct answer below can come
        // only from memory.
        m_existing.clear();
        // A different template that fills to the same key is answered without probing.
        QCOMPARE(resolve(QStringLiteral("assets/images/alias/s/brand{{lang}}.png"), QStringLiteral("en"),
                         QStringLiteral("s")),
                 std::optional<QString>(QStringLiteral("assets/images/alias/s/brand_en.png")));
        QVERIFY(m_tried.isEmpty());
    }

    void resolvePathUsesTheLanguageOfItsSource_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("zh_hans") << "zh_hans";
    }
    void resolvePathUsesTheLanguageOfItsSource()
    {
        QFETCH(QString, language);
        m_language.value = language;
        // The source is process-wide state rather than an argument; resolvePath() takes it from
        // there and the language from m_language.
        setClipboardSource(QStringLiteral("s"));
        const QString found = QStringLiteral("assets/images/alias/s/logo_%1.png").arg(language);
        m_existing = {found};
        std::optional<std::optional<QString>> out;
        // Parameters are copied into the coroutine frame, while captures would stay in the lambda
        // object. The pointers passed here must stay valid until the run ends, which the wait
        // below ensures when it succeeds.
        auto run = [](AliasAssets *assets, std::optional<std::optional<QString>> *o) -> QCoro::Task<> {
            *o = co_await assets->resolvePath(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png"));
        };
        startDetached(run(m_assets.get(), &out));
        QTRY_VERIFY(out.has_value());
        QCOMPARE(*out, std::optional<QString>(found));
        // One probe is enough: the name with the language comes first and exists.
        QCOMPARE(m_tried, QStringList{found});
        // The cache answers in the same language without probing again.
        m_tried.clear();
        QCOMPARE(m_assets->cached(QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png")), found);
        QVERIFY(m_tried.isEmpty());
    }

    void cachedShowsTheIconUntilResolved()
    {
        // Uses the real check for bundled files instead of the fake one, so the result depends on
        // the images built into the program.
        AliasAssets bundled(&AliasAssets::isBundledAsset, m_language);
        setClipboardSource(QStringLiteral("sorvek"));
        const QString templ = QStringLiteral("assets/images/alias/{{source}}/logo{{lang}}.png");
        // The spy has to be connected before the first cached() call, because that call sets off
        // the lookup whose signal is counted.
        QSignalSpy stored(&bundled, &AliasAssets::cacheGrew);
        // cached() cannot wait, so an unknown template gives the general icon at once while the
        // lookup goes on.
        QCOMPARE(bundled.cached(templ), QStringLiteral("assets/images/icon.png"));
        // The retry loop runs the event loop between attempts, which lets the lookup finish. The
        // language is en, so ending at logo.png also shows the fallback past logo_en.png.
        QTRY_COMPARE(bundled.cached(templ), QStringLiteral("assets/images/alias/sorvek/logo.png"));
        // cached() may have been called several times while polling, yet the answer is stored and
        // announced once.
        QCOMPARE(stored.size(), 1);
    }

    void resolveOrIconFallsBackToTheIcon()
    {
        std::optional<QString> out;
        auto run = [](AliasAssets *assets, QString *o) -> QCoro::Task<> {
            *o = co_await assets->resolveOrIcon(QStringLiteral("assets/none/{{source}}.png"),
                                                QStringLiteral("en"), QStringLiteral("q"));
        };
        // Stays empty until the coroutine writes to it, so it also serves as the sign that the run
        // has finished.
        QString value;
        startDetached(run(m_assets.get(), &value));
        QTRY_COMPARE(value, QStringLiteral("assets/images/icon.png"));
        Q_UNUSED(out);
    }
};

// The test class with Q_OBJECT is defined in this source file, so its moc output has to be
// included below.
VX_TEST_MAIN(TestAliasAssets)
#include "tst_alias_assets.moc"
